// Section "Catalogue d'articles": recurring services and goods offered by the line editors.
import { useState } from 'react';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useArticlesStore } from '../domaine/ventes/stores';
import { LINE_CATEGORY_LABEL } from '../domaine/ventes/records';
import { auCentime } from '../domaine/ventes/montants';
import { confirmer } from '../lib/api/native';
import { SettingsNumberField } from './champs';
import { cleLibelle, prixArticle } from '../domaine/profil/regles';
import { Champ } from '../core/components/formulaire';

const CATEGORIES = Object.entries(LINE_CATEGORY_LABEL);

function ListeCategories({ valeur, onChange, label }: { valeur: string; onChange: (v: string) => void; label?: string }) {
  return (
    <select className="g-select" aria-label={label} value={valeur} onChange={(e) => onChange(e.target.value)}>
      {CATEGORIES.map(([k, l]) => (
        <option key={k} value={k}>{l}</option>
      ))}
    </select>
  );
}

export function ArticlesSettingsSection() {
  const idProfil = useProfilesStore((s) => s.current.id);
  const tous = useArticlesStore((s) => s.items);
  const { add, update, remove } = useArticlesStore.getState();
  const articles = tous.filter((a) => a.profile_id === idProfil && a.archived !== true);
  const [libelle, setLibelle] = useState('');
  const [prix, setPrix] = useState('');
  const [unite, setUnite] = useState('');
  const [categorie, setCategorie] = useState('prestation');

  const ajouter = () => {
    const l = libelle.trim();
    if (l === '') return;
    const p = prixArticle(prix);
    if (p === undefined) {
      toast.error('Prix invalide : saisissez un montant positif (ex. 1 250 ou 49,90), ou laissez vide.');
      return;
    }
    if (articles.some((a) => cleLibelle(String(a.label ?? '')) === cleLibelle(l))) {
      toast.error('« ' + l + ' » existe déjà dans le catalogue : modifiez-le plutôt.');
      return;
    }
    const u = unite.trim();
    add({ label: l, unit_price: p, category: categorie, ...(u !== '' ? { unit: u } : {}) });
    setLibelle('');
    setPrix('');
    toast.ok('Prestation ajoutée au catalogue.');
  };

  const supprimer = async (id: string, label: string) => {
    if (await confirmer('Supprimer "' + label + '" ?')) remove(id);
  };

  return (
    <>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Catalogue d'articles & prestations</h1>
        <div className="g-sub">
          Vos prestations et fournitures récurrentes, disponibles en autocomplete lors de la création d'un devis ou d'une facture. <b>Le prix est optionnel</b> : laissez-le vide pour une prestation dont le tarif varie — vous le saisirez directement dans le devis.
        </div>
      </div>
      <Card title="Nouvelle prestation / article">
        <div style={{ display: 'grid', gridTemplateColumns: '2fr 1fr 1fr 1fr auto', gap: 10, alignItems: 'end' }}>
          <Champ label="Libellé">
            <input className="g-input" style={{ width: '100%' }} placeholder="ex. Création et mise en ligne d'un site web" value={libelle}
              onChange={(e) => setLibelle(e.target.value)} />
          </Champ>
          <Champ label="Prix HT (option.)">
            <input className="g-input g-mono" style={{ width: '100%' }} data-sans-correction="" placeholder="au cas par cas" value={prix} onChange={(e) => setPrix(e.target.value)} />
          </Champ>
          <Champ label="Unité (option.)">
            <input className="g-input g-mono" style={{ width: '100%' }} placeholder="forfait / h / j" value={unite} onChange={(e) => setUnite(e.target.value)} />
          </Champ>
          <Champ label="Catégorie">
            <ListeCategories valeur={categorie} onChange={setCategorie} />
          </Champ>
          <button type="button" className="g-btn g-btn-accent" disabled={libelle.trim() === ''} onClick={ajouter}>Ajouter</button>
        </div>
      </Card>
      <Card title={'Articles enregistrés (' + articles.length + ')'} padded={articles.length === 0}>
        {articles.length === 0 ? (
          <div className="g-sub">Aucun article. Ajoutez-en un ci-dessus.</div>
        ) : (
          <table className="g-table" style={{ width: '100%' }}>
            <thead>
              <tr>
                <th>Réf.</th>
                <th>Libellé</th>
                <th>Catégorie</th>
                <th>Unité</th>
                <th>P.U. HT</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {articles.map((a) => (
                <tr key={a.id} data-article={a.id}>
                  <td className="g-mono">{a.ref}</td>
                  <td>
                    <input className="g-input" aria-label="Libellé" style={{ border: 'none', background: 'transparent', width: '100%' }}
                      value={String(a.label ?? '')} onChange={(e) => update(a.id, { label: e.target.value })} />
                  </td>
                  <td>
                    <ListeCategories label="Catégorie" valeur={typeof a.category === 'string' && a.category in LINE_CATEGORY_LABEL ? a.category : 'autre'}
                      onChange={(category) => update(a.id, { category })} />
                  </td>
                  <td>
                    <input className="g-input g-mono" aria-label="Unité" placeholder="—" style={{ border: 'none', background: 'transparent', width: 90 }}
                      value={typeof a.unit === 'string' ? a.unit : ''}
                      onChange={(e) => update(a.id, { unit: e.target.value === '' ? undefined : e.target.value })} />
                  </td>
                  <td style={{ width: 130 }}>
                    <SettingsNumberField value={a.unit_price > 0 ? a.unit_price : undefined} min={0} max={10_000_000} label="Le prix"
                      placeholder="au cas par cas" onCommit={(n) => update(a.id, { unit_price: auCentime(n) })} />
                  </td>
                  <td>
                    <button type="button" className="g-iconbtn g-ghost" title="Supprimer" aria-label="Supprimer" onClick={() => void supprimer(a.id, String(a.label ?? ''))}>
                      <Icon name="trash" size={14} />
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Card>
    </>
  );
}
