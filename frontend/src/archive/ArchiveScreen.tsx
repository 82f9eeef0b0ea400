// The "/documents" route: the user's own papers, copied into the documents
// folder, sorted into categories, searched, renamed, opened and removed.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ToucheReact } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { formatDate } from '../core/format/format';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { messageErreur } from '../lib/api/erreurs';
import { appDocumentsDir, copyIntoDocuments, deleteFile, openPath, revealInFolder } from '../lib/api/commands';
import { ecouterGlisserDeposer, pickFiles } from '../lib/api/native';
import { PRESET_CATEGORIES, categoryLabel, correspond, grouperDocuments, tailleLisible, titreDocument } from '../domaine/archive/archive';
import { ajouterFichiers, creerCategorie, retirerDocument, type Avis } from './actionsArchive';
import { useDocumentsStore, type DocumentRecord } from '../domaine/archive/useDocumentsStore';

function montrer(a: Avis) {
  toast[a.ton](a.message, a.ttl);
}

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

export function DocumentsScreen() {
  const profil = useProfilesStore((s) => s.current);
  const tous = useDocumentsStore((s) => s.items);
  const personnalisees = useDocumentsStore((s) => s.customCategories);
  const documents = useMemo(() => tous.filter((d) => d.profile_id === profil.id), [tous, profil.id]);
  const [survol, setSurvol] = useState(false);
  const [occupe, setOccupe] = useState(false);
  const [recherche, setRecherche] = useState('');
  const [filtre, setFiltre] = useState<string | null>(null);
  const [nouvelle, setNouvelle] = useState('');
  const [aRetirer, setARetirer] = useState<DocumentRecord | null>(null);
  const occupeRef = useRef(false);

  const ajouter = async (chemins: string[]) => {
    if (chemins.length === 0) return;
    occupeRef.current = true;
    setOccupe(true);
    try {
      await ajouterFichiers(
        chemins,
        copyIntoDocuments,
        (e) => useDocumentsStore.getState().add({ ...e }),
        montrer,
      );
    } finally {
      occupeRef.current = false;
      setOccupe(false);
    }
  };
  const ajouterRef = useRef(ajouter);
  ajouterRef.current = ajouter;

  useEffect(
    () =>
      ecouterGlisserDeposer((e) => {
        if (e.type === 'enter' || e.type === 'over') setSurvol(true);
        else if (e.type === 'drop') {
          setSurvol(false);
          void ajouterRef.current(e.paths ?? []);
        } else setSurvol(false);
      }),
    [],
  );

  const parcourir = async () => {
    if (occupeRef.current) return;
    let chemins: string[];
    try {
      chemins = await pickFiles({ multiple: true });
    } catch (erreur) {
      toast.error("Impossible d'ouvrir le sélecteur : " + messageErreur(erreur));
      return;
    }
    await ajouter(chemins);
  };

  const ouvrirDossier = async () => {
    try {
      await openPath(await appDocumentsDir());
    } catch (erreur) {
      toast.error("Impossible d'ouvrir le dossier : " + messageErreur(erreur));
    }
  };

  const creer = () => {
    const r = creerCategorie(nouvelle, personnalisees, (n) => useDocumentsStore.getState().addCategory(n));
    setNouvelle('');
    if (!r) return;
    setFiltre(r.filtre);
    montrer(r.avis);
  };

  const retirer = async (d: DocumentRecord, supprimerAussi: boolean) => {
    setARetirer(null);
    const avis = await retirerDocument(d, supprimerAussi, { dossierDocuments: appDocumentsDir, supprimerFichier: deleteFile });
    useDocumentsStore.getState().remove(d.id);
    montrer(avis);
  };

  const comptes = useMemo(() => {
    const m = new Map<string, number>();
    for (const d of documents) if (d.category) m.set(d.category, (m.get(d.category) ?? 0) + 1);
    return m;
  }, [documents]);
  const puces = [...PRESET_CATEGORIES.filter((c) => (comptes.get(c) ?? 0) > 0), ...personnalisees];
  const visibles = useMemo(
    () => documents.filter((d) => (filtre === null || d.category === filtre) && correspond(d, recherche)),
    [documents, filtre, recherche],
  );
  const groupes = useMemo(() => grouperDocuments(visibles, personnalisees), [visibles, personnalisees]);
  const choixCategories = [...PRESET_CATEGORIES, ...personnalisees];

  let vide: string | null = null;
  if (documents.length === 0) vide = "Aucun document pour l'instant. Glissez votre RIB, votre avis SIRENE, vos attestations…";
  else if (groupes.length === 0 && filtre !== null && recherche.trim() === '')
    vide = 'Aucun document dans la catégorie « ' + categoryLabel(filtre) + ' ». Changez la catégorie d\'un document (menu de sa ligne) pour le ranger ici.';
  else if (groupes.length === 0) vide = 'Aucun document ne correspond à votre recherche.';

  return (
    <Frame
      crumbs={[profil.name, 'Documents']}
      actions={
        <>
          <button type="button" className="g-btn" onClick={() => void ouvrirDossier()}>
            <Icon name="folder" size={14} />
            Ouvrir le dossier
          </button>
          <button type="button" className="g-btn g-btn-primary" onClick={() => void parcourir()}>
            <Icon name="plus" size={14} />
            Ajouter des fichiers
          </button>
        </>
      }
    >
      <div className="g-page-head" data-ecran="documents">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Mes documents</h1>
          <div className="g-sub">
            Votre coffre-fort administratif : RIB, avis SIRENE, attestations URSSAF, KBIS, assurances, contrats… Rangés, recherchables, prêts à joindre à un email. 100 % local.
          </div>
        </div>
        {documents.length > 0 && (
          <input
            className="g-input"
            type="search"
            aria-label="Rechercher un document"
            placeholder="Rechercher un document…"
            value={recherche}
            onChange={(e) => setRecherche(e.target.value)}
            style={{ maxWidth: 280 }}
          />
        )}
      </div>

      <button
        type="button"
        data-zone-depot={survol ? 'survol' : occupe ? 'ajout' : ''}
        onClick={() => void parcourir()}
        style={{
          display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 4, width: '100%', padding: '26px 16px', marginBottom: 14,
          borderRadius: 12, cursor: 'pointer', font: 'inherit', color: 'var(--g-ink-2)',
          border: '1.5px dashed ' + (survol ? 'var(--g-accent)' : 'var(--g-line)'),
          background: survol ? 'var(--g-accent-soft)' : 'var(--g-surface)',
        }}
      >
        <Icon name="paperclip" size={18} />
        <span style={{ fontWeight: 600 }}>{occupe ? 'Ajout en cours…' : survol ? 'Déposez vos fichiers ici' : 'Glissez vos documents ici'}</span>
        <span className="g-sub">ou cliquez pour parcourir · PDF, images, etc.</span>
      </button>

      {documents.length > 0 && (
        <div style={{ display: 'flex', gap: 6, alignItems: 'center', flexWrap: 'wrap', marginBottom: 14 }} data-puces="">
          <Puce actif={filtre === null} onClick={() => setFiltre(null)}>
            {'Tous (' + documents.length + ')'}
          </Puce>
          {puces.map((c) => {
            const perso = !(PRESET_CATEGORIES as string[]).includes(c);
            return (
              <Puce
                key={c}
                actif={filtre === c}
                onClick={() => setFiltre(filtre === c ? null : c)}
                onRemove={
                  perso
                    ? () => {
                        useDocumentsStore.getState().removeCategory(c);
                        if (filtre === c) setFiltre(null);
                      }
                    : undefined
                }
              >
                {categoryLabel(c) + ' (' + (comptes.get(c) ?? 0) + ')'}
              </Puce>
            );
          })}
          <input
            className="g-input"
            aria-label="Nouvelle catégorie"
            placeholder="Nouvelle catégorie…"
            value={nouvelle}
            onChange={(e) => setNouvelle(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                creer();
              }
            }}
            style={{ maxWidth: 190, height: 28 }}
          />
          <button type="button" className="g-btn" disabled={nouvelle.trim() === ''} onClick={creer}>
            Ajouter
          </button>
        </div>
      )}

      {vide !== null ? (
        <div className="g-card" style={{ padding: 24, textAlign: 'center' }} data-vide="">
          <div className="g-sub">{vide}</div>
        </div>
      ) : (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
          {groupes.map((g) => (
            <section key={g.cle} className="g-card" data-groupe={g.cle}>
              <header className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
                <h2 className="g-h2">{g.titre}</h2>
              </header>
              <div>
                {g.entrees.map((d) => (
                  <LigneDocument key={d.id} doc={d} categories={choixCategories} onRemove={() => setARetirer(d)} />
                ))}
              </div>
            </section>
          ))}
        </div>
      )}

      <p className="g-sub" style={{ marginTop: 16, lineHeight: 1.55 }}>
        Vos fichiers sont rangés dans le dossier de l'application (ils restent même si vous videz vos téléchargements). Pour joindre un document à un email, ouvrez-le ou cliquez sur
        <b> « localiser »</b> puis glissez-le dans votre messagerie. Rien n'est envoyé en ligne.
      </p>

      {aRetirer && (
        <DialogueRetrait
          titre={titreDocument(aRetirer)}
          onCancel={() => setARetirer(null)}
          onChoice={(supprimerAussi) => void retirer(aRetirer, supprimerAussi)}
        />
      )}
    </Frame>
  );
}

function Puce({ actif, onClick, onRemove, children }: { actif: boolean; onClick: () => void; onRemove?: () => void; children: string }) {
  return (
    <span
      data-puce={children}
      style={{
        display: 'inline-flex', alignItems: 'center', borderRadius: 999, fontSize: 12.5,
        border: '1px solid ' + (actif ? 'var(--g-accent)' : 'var(--g-line)'),
        background: actif ? 'var(--g-accent-soft)' : 'transparent',
      }}
    >
      <button type="button" aria-pressed={actif} onClick={onClick} style={{ border: 0, background: 'transparent', font: 'inherit', padding: '4px 10px', cursor: 'pointer', color: 'inherit' }}>
        {children}
      </button>
      {onRemove && (
        <button type="button" className="g-iconbtn g-ghost" title="Supprimer cette catégorie" aria-label="Supprimer cette catégorie" onClick={onRemove} style={{ marginRight: 4 }}>
          <Icon name="x" size={11} />
        </button>
      )}
    </span>
  );
}

function LigneDocument({ doc, categories, onRemove }: { doc: DocumentRecord; categories: string[]; onRemove: () => void }) {
  const [edition, setEdition] = useState(false);
  const [saisie, setSaisie] = useState('');
  const annule = useRef(false);
  const nom = texte(doc.name);
  const memo = texte(doc.label);
  const titre = titreDocument({ name: nom, label: memo });
  const chemin = texte(doc.path);
  const taille = typeof doc.size === 'number' ? doc.size : 0;

  const commencer = () => {
    annule.current = false;
    setSaisie(memo);
    setEdition(true);
  };
  const valider = () => {
    setEdition(false);
    if (annule.current) return;
    const v = saisie.trim();
    useDocumentsStore.getState().update(doc.id, { label: v === '' ? undefined : v });
  };
  const touche = (e: ToucheReact<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      e.currentTarget.blur();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      annule.current = true;
      e.currentTarget.blur();
    }
  };
  const appeler = async (commande: (p: string) => Promise<unknown>) => {
    try {
      await commande(chemin);
    } catch (erreur) {
      toast.error('Introuvable : ' + messageErreur(erreur));
    }
  };

  return (
    <div data-document={doc.id} style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '10px 16px', borderTop: '1px solid var(--g-line-soft)' }}>
      <Icon name="file" size={16} />
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
          {edition ? (
            <input
              className="g-input"
              aria-label="Nom mémo"
              autoFocus
              value={saisie}
              onChange={(e) => setSaisie(e.target.value)}
              onKeyDown={touche}
              onBlur={valider}
              style={{ height: 28 }}
            />
          ) : (
            <>
              <span data-titre="" title={memo !== '' ? memo + ' — fichier : ' + nom : nom} style={{ fontWeight: 500, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                {titre}
              </span>
              <button type="button" className="g-iconbtn g-ghost" title="Renommer (mémo)" aria-label="Renommer (mémo)" onClick={commencer}>
                <Icon name="pen" size={12} />
              </button>
            </>
          )}
        </div>
        <div className="g-sub" data-details="">
          {(memo !== '' ? nom + ' · ' : '') + tailleLisible(taille) + ' · ajouté le ' + formatDate(texte(doc.added_at))}
        </div>
      </div>
      <select
        className="g-select"
        aria-label="Catégorie"
        value={texte(doc.category)}
        onChange={(e) => useDocumentsStore.getState().update(doc.id, { category: e.target.value })}
        style={{ maxWidth: 190 }}
      >
        {texte(doc.category) !== '' && !categories.includes(texte(doc.category)) && <option value={texte(doc.category)}>{texte(doc.category)}</option>}
        {texte(doc.category) === '' && <option value="">Non classé</option>}
        {categories.map((c) => (
          <option key={c} value={c}>
            {categoryLabel(c)}
          </option>
        ))}
      </select>
      <button type="button" className="g-iconbtn" title="Ouvrir le document" aria-label="Ouvrir le document" onClick={() => void appeler(openPath)}>
        <Icon name="eye" size={14} />
      </button>
      <button type="button" className="g-iconbtn" title="Localiser le fichier (ouvrir son dossier)" aria-label="Localiser le fichier (ouvrir son dossier)" onClick={() => void appeler(revealInFolder)}>
        <Icon name="folder" size={14} />
      </button>
      <button type="button" className="g-iconbtn" title="Retirer ce document…" aria-label="Retirer ce document…" onClick={onRemove}>
        <Icon name="trash" size={14} />
      </button>
    </div>
  );
}

function DialogueRetrait({ titre, onCancel, onChoice }: { titre: string; onCancel: () => void; onChoice: (supprimerAussi: boolean) => void }) {
  const annuler = useRef(onCancel);
  annuler.current = onCancel;
  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        annuler.current();
      }
    };
    window.addEventListener('keydown', touche);
    return () => window.removeEventListener('keydown', touche);
  }, []);
  const question = 'Retirer « ' + titre + ' » ?';
  return (
    <div
      onClick={() => annuler.current()}
      style={{
        position: 'fixed', inset: 0, zIndex: 110, background: 'rgba(0,0,0,0.55)', backdropFilter: 'blur(4px)',
        display: 'flex', alignItems: 'center', justifyContent: 'center',
      }}
    >
      <div role="dialog" aria-modal="true" aria-label={question} className="g-card" onClick={(e) => e.stopPropagation()} style={{ width: 500, maxWidth: '90vw', padding: 0, boxShadow: 'var(--g-shadow-lg)' }}>
        <div className="g-card-head" style={{ borderBottom: '1px solid var(--g-line-soft)' }}>
          <h2 className="g-h2" style={{ flex: 1 }}>{question}</h2>
        </div>
        <div style={{ padding: 18, fontSize: 13.5, color: 'var(--g-ink-2)', lineHeight: 1.55, display: 'flex', flexDirection: 'column', gap: 8 }}>
          <div style={{ fontWeight: 600 }}>Que faire du fichier ?</div>
          <div>
            <b>Retirer de Calvorin</b> : le document disparaît de la liste, le fichier reste dans le dossier de l'application.
          </div>
          <div>
            <b>Supprimer aussi le fichier</b> : le fichier est effacé du disque, définitivement. Conseillé pour une pièce d'identité ou un relevé que vous ne voulez plus conserver.
          </div>
        </div>
        <div style={{ padding: '12px 18px', borderTop: '1px solid var(--g-line)', display: 'flex', justifyContent: 'flex-end', gap: 8, flexWrap: 'wrap' }}>
          <button type="button" className="g-btn g-btn-ghost" autoFocus onClick={() => annuler.current()}>
            Annuler
          </button>
          <button type="button" className="g-btn" onClick={() => onChoice(false)}>
            Retirer de Calvorin
          </button>
          <button type="button" className="g-btn" onClick={() => onChoice(true)} style={{ background: 'var(--g-expense)', color: '#fff', borderColor: 'transparent' }}>
            <Icon name="trash" size={13} />
            Supprimer aussi le fichier
          </button>
        </div>
      </div>
    </div>
  );
}
