// Section "Profils": the business profiles, created, renamed, activated and removed here.
import { useState } from 'react';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { sousTitreProfil } from '../core/navigation/menu';
import { compterEnregistrementsProfil, useProfilesStore } from '../core/profiles/useProfilesStore';
import { LONGUEUR_NOM } from '../core/format/validation';
import { confirmer } from '../lib/api/native';
import { installerProfilsDeTest, modeDeveloppeurActif, retirerProfilsDeTest } from '../sauvegarde/profilsTest';
import { ProfileNameField } from './champs';
import { Champ } from '../core/components/formulaire';

export function questionSuppressionProfil(nom: string, n: number): string {
  return (
    'Supprimer le profil « ' + nom + ' » ?\n\n' +
    '⚠ Cette action efface DÉFINITIVEMENT les ' + n +
    ' enregistrements rattachés : devis, factures, clients, dépenses, immobilisations, salariés, documents et conversations.\n\n' +
    'Rappel : une facture émise doit être conservée 10 ans. Faites un export (Paramètres → Sauvegarde & données) avant de continuer.'
  );
}

export function ProfilesSettingsSection() {
  const { all, current, rename, setCurrent, remove, add, update } = useProfilesStore();
  const [nom, setNom] = useState('');
  const [regime, setRegime] = useState<'auto-entrepreneur' | 'ei'>('auto-entrepreneur');

  const supprimer = async (id: string, nomProfil: string) => {
    if (!(await confirmer(questionSuppressionProfil(nomProfil, compterEnregistrementsProfil(id))))) return;
    remove(id);
  };

  const creer = () => {
    const n = nom.trim();
    if (n === '') return;
    const ei = regime === 'ei';
    add({ name: n, regime: ei ? 'ei-bic-reel' : 'auto-entrepreneur' });
    update({ forme_juridique: 'ei', regime_fiscal: ei ? 'reel_simplifie' : 'micro', regime_tva: 'franchise', ir_release: false });
    setNom('');
    setRegime('auto-entrepreneur');
    toast.ok("Profil créé et activé. Précisez sa catégorie d'activité dans « Configuration de l'entreprise ».", 7000);
  };

  return (
    <>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Profils</h1>
        <div className="g-sub">
          Gérez plusieurs activités (par ex. votre micro-entreprise + une activité libérale). Chaque profil a ses propres clients, devis, revenus et déclarations.
        </div>
      </div>
      {modeDeveloppeurActif() && <ProfilsDeTestCard />}
      <Card title={'Profils enregistrés (' + all.length + ')'}>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
          {all.map((p) => {
            const courant = p.id === current.id;
            return (
              <div key={p.id} data-profil={p.id} data-courant={courant ? '1' : undefined}
                style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '8px 10px', borderRadius: 'var(--g-radius)',
                  background: courant ? 'var(--g-accent-soft)' : 'transparent', border: '1px solid ' + (courant ? 'var(--g-accent)' : 'var(--g-line-soft)') }}>
                <span className="g-avatar">{p.initials}</span>
                <div style={{ flex: 1, minWidth: 0 }}>
                  <ProfileNameField value={p.name} onCommit={(n) => rename(p.id, n)} label={'Nom du profil ' + p.name}
                    style={{ border: 'none', background: 'transparent', padding: 0, fontWeight: 600, width: '100%' }} />
                  <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{sousTitreProfil(p)}</div>
                </div>
                {!courant && (
                  <button type="button" className="g-btn g-btn-sm" onClick={() => setCurrent(p.id)}>Activer</button>
                )}
                {all.length >= 2 && (
                  <button type="button" className="g-iconbtn g-ghost" title="Supprimer le profil" aria-label="Supprimer le profil"
                    onClick={() => void supprimer(p.id, p.name)}>
                    <Icon name="trash" size={14} />
                  </button>
                )}
              </div>
            );
          })}
        </div>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(240px, 1fr))', gap: 14, alignItems: 'end', marginTop: 14,
          paddingTop: 14, borderTop: '1px solid var(--g-line-soft)' }}>
          <Champ label="Nom du nouveau profil">
            <input className="g-input" maxLength={LONGUEUR_NOM} placeholder="Nom de l'entreprise" value={nom} onChange={(e) => setNom(e.target.value)} />
          </Champ>
          <Champ label="Régime">
            <select className="g-select" value={regime} onChange={(e) => setRegime(e.target.value === 'ei' ? 'ei' : 'auto-entrepreneur')}>
              <option value="auto-entrepreneur">Micro-entrepreneur</option>
              <option value="ei">Entreprise individuelle au réel (bêta)</option>
            </select>
          </Champ>
          <div>
            <button type="button" className="g-btn g-btn-accent" disabled={nom.trim() === ''} onClick={creer}>Créer le profil</button>
          </div>
        </div>
      </Card>
    </>
  );
}

const recharger = () => setTimeout(() => window.location.reload(), 800);

/** Developer mode: the six fictitious profiles, one per legal case. */
function ProfilsDeTestCard() {
  const installer = () => {
    const { added, total } = installerProfilsDeTest();
    const s = added > 1 ? 's' : '';
    toast.ok(added > 0 ? `${added} profil${s} ajouté${s} · ${total} profils de test prêts.` : `${total} profils de test mis à jour.`);
    recharger();
  };
  const retirer = () => {
    const { removed } = retirerProfilsDeTest();
    const s = removed > 1 ? 's' : '';
    toast.ok(removed > 0 ? `${removed} profil${s} de test supprimé${s}.` : 'Aucun profil de test à supprimer.');
    recharger();
  };
  return (
    <Card
      title="🧪 Profils de test (un par cas EI)"
      subtitle="Crée 6 profils factices d'entreprise individuelle (auto-entrepreneur micro · EI BIC réel · EI BNC réel · paysagiste MSA · architecte libéral CIPAV · menuiserie EI avec 2 salariés). Chacun contient clients, devis, facture, dépenses et immobilisations — idéal pour tester le rendu de chaque cas (pages affichées, TVA, mentions PDF, paie) sans toucher à vos données."
    >
      <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
        <button type="button" className="g-btn g-btn-accent" onClick={installer}>Créer / mettre à jour les profils de test</button>
        <button type="button" className="g-btn" onClick={retirer}>Supprimer les profils de test</button>
      </div>
    </Card>
  );
}
