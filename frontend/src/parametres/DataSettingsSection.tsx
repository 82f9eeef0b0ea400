// Section "Sauvegarde & données": automatic backups and restore, the demo
// data set, export, import and the full reset. The work is done by the
// snapshot, backup and demo modules; this holds the order of calls and texts.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Card } from '../core/components/Card';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { ToggleRow } from '../core/components/ToggleRow';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { StorageMeterCard } from './StorageMeterCard';
import { DownloadFolderCard } from '../core/telechargements/DownloadFolderCard';
import { confirmer, invokeShell, isDesktopShell } from '../lib/api/native';
import { messageErreur, openPath } from '../lib/api/commands';
import { logAvert } from '../core/journal/journal';
import { useClientsStore, useDeclarationsStore, useQuotesStore, useRevenueStore } from '../domaine/stores';
import {
  activerSauvegardeAuto,
  choisirDossierSauvegarde,
  ecrireSauvegarde,
  listerSauvegardes,
  lireReglagesSauvegarde,
  refusTailleImport,
  RemplacementRefuse,
  restaurerSauvegarde,
  type BackupEntry,
  type EtatSauvegarde,
  type FichierPlusComplet,
} from '../sauvegarde/automatique';
import { applyBackup, demoActive, lireFichierSauvegarde, LIBELLES_SAUVEGARDE, resumeDonneesActuelles, type Analyse } from '../sauvegarde/instantane';
import { chargerDemo, copieDemoPresente, dechargerDemo, NOM_ENTREPRISE_DEMO, reinitialiserTout } from '../sauvegarde/demo';
import { downloadBackup } from '../sauvegarde/downloadBackup';
import { formaterDateHeure, formaterTaille } from '../sauvegarde/format';
import { ResetConfirmDialog } from './ResetConfirmDialog';
import { modeDeveloppeurActif } from '../sauvegarde/profilsTest';

const recharger = (ms: number) => setTimeout(() => window.location.reload(), ms);
const MONO = { fontFamily: 'var(--g-font-mono)', fontSize: 12 } as const;
const QUARANTE_HUIT_HEURES = 172_800_000;
const RECHARGEMENT = 'Rechargement de l\'application…';

/** The step a long restore or import is at. */
function Progression({ etape }: { etape: string | null }) {
  if (etape === null) return null;
  return (
    <div data-progression-restauration role="status" className="g-sub" style={{ marginTop: 8, fontSize: 12.5 }}>
      {etape}
    </div>
  );
}

export function AutoBackupCard() {
  const bureau = isDesktopShell();
  const [etat, setEtat] = useState<EtatSauvegarde | null>(null);
  const [liste, setListe] = useState<BackupEntry[]>([]);
  const [enCours, setEnCours] = useState(false);
  const [aRestaurer, setARestaurer] = useState<BackupEntry | null>(null);
  const [etape, setEtape] = useState<string | null>(null);
  const [plusComplet, setPlusComplet] = useState<FichierPlusComplet | null>(null);

  const rafraichir = useCallback(async () => {
    const [e, l] = await Promise.all([lireReglagesSauvegarde(), listerSauvegardes().catch(() => [] as BackupEntry[])]);
    setEtat(e);
    setListe(l);
  }, []);

  useEffect(() => {
    if (bureau) void rafraichir();
  }, [bureau, rafraichir]);

  if (!bureau) {
    return (
      <Card title="Sauvegarde automatique" subtitle="Une copie complète de vos données chaque jour. Vos données restent chez vous, sauvegardées où vous voulez.">
        <div data-carte="sauvegarde-auto" className="g-sub">Disponible dans l'application installée (pas dans l'aperçu navigateur).</div>
      </Card>
    );
  }

  const basculer = async () => {
    if (!etat) return;
    const actif = !etat.actif;
    try {
      await activerSauvegardeAuto(actif);
      toast.ok(actif ? 'Sauvegarde automatique activée.' : 'Sauvegarde automatique désactivée.');
    } catch (e) {
      toast.error(messageErreur(e));
    }
    await rafraichir();
  };

  const choisir = async () => {
    let choix: unknown;
    try {
      choix = await invokeShell('plugin:dialog|open', {
        directory: true,
        multiple: false,
        title: 'Dossier des sauvegardes automatiques (ex. un dossier OneDrive ou Google Drive)',
        // Opens on the folder in use rather than on the recent files.
        ...(dossierAffiche !== '—' ? { defaultPath: dossierAffiche } : {}),
      });
    } catch (e) {
      toast.error('Ce dossier n\'a pas pu être utilisé : ' + messageErreur(e), 12000);
      return;
    }
    const dossier = Array.isArray(choix) ? choix[0] : choix;
    if (typeof dossier !== 'string' || dossier === '') return;
    try {
      await choisirDossierSauvegarde(dossier);
      // A synced folder may already hold this day's backup from another computer.
      const r = await ecrireSauvegarde({ garderPlusComplet: true });
      toast.ok('Dossier de sauvegarde mis à jour. Première sauvegarde écrite : ' + r.chemin, 8000);
    } catch (e) {
      if (e instanceof RemplacementRefuse) {
        logAvert('sauvegarde', 'Sauvegarde du dossier choisi non écrite : ' + e.message);
        toast.warn('Dossier de sauvegarde mis à jour. Aucune sauvegarde écrite : ' + e.message, 12000);
      } else {
        toast.error('Ce dossier n\'a pas pu être utilisé : ' + messageErreur(e), 12000);
      }
    }
    await rafraichir();
  };

  const parDefaut = async () => {
    try {
      await choisirDossierSauvegarde('');
      toast.ok('Retour au dossier Documents/Calvorin/Sauvegardes.');
    } catch (e) {
      toast.error(messageErreur(e));
    }
    await rafraichir();
  };

  const dossierAffiche = etat ? etat.dossier || etat.dossierDefaut || '—' : '—';
  const ouvrir = () => {
    openPath(dossierAffiche).catch((e: unknown) => toast.error('Impossible d\'ouvrir le dossier : ' + messageErreur(e)));
  };

  // Asks before a fuller file of the day is replaced (`remplacer` once agreed).
  const maintenant = async (remplacer = false) => {
    setPlusComplet(null);
    setEnCours(true);
    try {
      const r = await ecrireSauvegarde({ garderPlusComplet: !remplacer });
      const n = r.supprimees.length;
      toast.ok(
        n > 0
          ? `Sauvegarde enregistrée (${formaterTaille(r.taille)}) — ${n} ancienne(s) retirée(s) par la rotation.`
          : `Sauvegarde enregistrée (${formaterTaille(r.taille)}).`,
      );
    } catch (e) {
      if (e instanceof RemplacementRefuse) setPlusComplet(e.fichier);
      else toast.error('Sauvegarde impossible : ' + messageErreur(e), 12000);
    } finally {
      setEnCours(false);
    }
    await rafraichir();
  };

  const restaurer = async (entree: BackupEntry) => {
    setARestaurer(null);
    const r = await restaurerSauvegarde(entree.chemin, setEtape);
    if (!r.ok) {
      setEtape(null);
      toast.error(r.error || 'Échec de la restauration.', 15000);
      await rafraichir();
      return;
    }
    setEtape(RECHARGEMENT);
    toast.ok(`Sauvegarde du ${formaterDateHeure(entree.modifie)} restaurée. L'application va se recharger.`, 4000);
    recharger(1500);
  };

  const derniere = etat?.derniere ?? null;
  const age = derniere ? Date.now() - Date.parse(derniere) : NaN;
  const alerte = !!etat?.actif && (derniere === null || (Number.isFinite(age) && age > QUARANTE_HUIT_HEURES));

  return (
    <Card title="Sauvegarde automatique" subtitle="Une copie complète de vos données chaque jour. Vos données restent chez vous, sauvegardées où vous voulez.">
      <div data-carte="sauvegarde-auto" style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
        <ToggleRow
          label="Sauvegarder automatiquement chaque jour"
          sub="Au démarrage si la dernière sauvegarde a plus de 24 h, puis toutes les 24 h tant que Calvorin reste ouvert. Les 30 dernières sont gardées, plus une par mois sur un an."
          checked={!!etat?.actif}
          onChange={() => void basculer()}
        />
        <div>
          <div className="g-field-label">Dossier des sauvegardes</div>
          <div style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
            <code data-dossier-sauvegarde style={{ ...MONO, flex: 1, minWidth: 200, wordBreak: 'break-all' }}>{dossierAffiche}</code>
            <button type="button" className="g-btn g-btn-sm" onClick={() => void choisir()}>Choisir…</button>
            {etat?.dossier ? (
              <button type="button" className="g-btn g-btn-sm" onClick={() => void parDefaut()}>Par défaut</button>
            ) : null}
            <button type="button" className="g-btn g-btn-sm" onClick={ouvrir}>Ouvrir</button>
          </div>
          <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)', marginTop: 6 }}>
            Conseil : choisissez un dossier synchronisé (OneDrive, Google Drive, Dropbox) pour garder une copie hors de cet ordinateur. Les mots de passe, clés et jetons de connexion ne sont jamais inclus dans les sauvegardes.
          </div>
        </div>
        <div
          data-etat-sauvegarde={alerte ? 'alerte' : 'neutre'}
          style={{
            padding: 10, borderRadius: 8, fontSize: 12.5,
            background: alerte ? 'var(--g-expense-soft)' : 'var(--g-bg-sunken, var(--g-line-soft))',
            color: alerte ? 'var(--g-expense)' : undefined,
          }}
        >
          Dernière sauvegarde : <strong>{formaterDateHeure(derniere)}</strong>
          {etat?.dernierChemin && <div style={{ ...MONO, fontSize: 11, marginTop: 4, wordBreak: 'break-all' }}>{etat.dernierChemin}</div>}
          {etat?.derniereErreur && <div data-dernier-echec style={{ marginTop: 4 }}>Dernier échec : {etat.derniereErreur}</div>}
        </div>
        <div>
          <button type="button" className="g-btn g-btn-accent" disabled={enCours} onClick={() => void maintenant()} data-sauvegarder-maintenant>
            {enCours ? 'Sauvegarde…' : 'Sauvegarder maintenant'}
          </button>
        </div>
        {liste.length > 0 && (
          <div>
            <div className="g-field-label">Restaurer une sauvegarde de ce dossier</div>
            <div data-liste-sauvegardes style={{ maxHeight: 180, overflowY: 'auto', border: '1px solid var(--g-line-soft)', borderRadius: 8 }}>
              {liste.slice(0, 50).map((e) => (
                <div key={e.chemin} data-sauvegarde={e.nom} style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '6px 10px', borderBottom: '1px solid var(--g-line-soft)' }}>
                  <span style={{ ...MONO, flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis' }}>{e.nom}</span>
                  <span style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{formaterTaille(e.taille)}</span>
                  <button type="button" className="g-btn g-btn-sm" disabled={etape !== null} onClick={() => setARestaurer(e)}>Restaurer</button>
                </div>
              ))}
            </div>
            <Progression etape={etape} />
            <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)', marginTop: 6 }}>
              Une copie de vos données actuelles est prise juste avant toute restauration (fichier « calvorin-avant-restauration-… »). Pour un fichier situé ailleurs, utilisez « Importer » ci-dessous.
            </div>
          </div>
        )}
      </div>
      {aRestaurer && (
        <ConfirmDialog
          title="Restaurer cette sauvegarde ?"
          message={
            <>
              Vos données actuelles seront <strong>remplacées</strong> par celles de <code style={MONO}>{aRestaurer.nom}</code> ({formaterDateHeure(aRestaurer.modifie)}). Une copie de l'état actuel est enregistrée d'abord dans le dossier de sauvegarde.
            </>
          }
          confirmLabel="Restaurer"
          destructive
          onConfirm={() => void restaurer(aRestaurer)}
          onCancel={() => setARestaurer(null)}
        />
      )}
      {plusComplet && (
        <ConfirmDialog
          title="Remplacer la sauvegarde du jour ?"
          message={
            <div data-confirmation-remplacement>
              {plusComplet.existant === null ? (
                <>
                  <code style={MONO}>{plusComplet.nom}</code> n'a pas pu être lu comme une sauvegarde Calvorin.
                </>
              ) : (
                <>
                  <code style={MONO}>{plusComplet.nom}</code> contient <strong>plus d'enregistrements</strong> ({plusComplet.existant}) que vos données actuelles ({plusComplet.actuel}) : profils, clients, devis, factures, revenus et dépenses.
                </>
              )}{' '}
              Le remplacer par vos données actuelles efface ce qu'il est seul à contenir. Pour en reprendre les données, utilisez plutôt « Restaurer ».
            </div>
          }
          confirmLabel="Remplacer"
          destructive
          onConfirm={() => void maintenant(true)}
          onCancel={() => {
            setPlusComplet(null);
            toast.info('Sauvegarde annulée : le fichier du jour est conservé.');
          }}
        />
      )}
    </Card>
  );
}

export interface ComptesDemo {
  devis: number;
  clients: number;
  revenus: number;
  declarations: number;
}

export function DemoDataCard({ devis, clients, revenus, declarations }: ComptesDemo) {
  const active = demoActive() || copieDemoPresente();
  const [enCours, setEnCours] = useState(false);
  const decharger = async () => {
    setEnCours(true);
    try {
      await dechargerDemo();
      toast.ok('Démo déchargée. Vos données ont été restaurées.');
      recharger(800);
    } catch (e) {
      toast.error(messageErreur(e), 15000);
      setEnCours(false);
    }
  };
  const charger = async () => {
    if (devis + clients + revenus + declarations > 0) {
      const ok = await confirmer(
        'Charger le jeu de démo va remplacer vos données actuelles (sauvegardées automatiquement et restaurables via « Décharger la démo »). Continuer ?',
      );
      if (!ok) return;
    }
    setEnCours(true);
    try {
      await chargerDemo();
      toast.ok('Jeu de démo chargé. L\'application va se recharger.');
      recharger(800);
    } catch (e) {
      toast.error(messageErreur(e), 15000);
      setEnCours(false);
    }
  };
  return (
    <Card title="Jeu de démo" subtitle="Charge un dataset réaliste (clients, devis, factures, revenus, déclarations) pour découvrir l'app ou prendre des captures">
      <div data-carte="demo" style={{ fontSize: 13, display: 'flex', flexDirection: 'column', gap: 10 }}>
        {active ? (
          <>
            <div>
              <strong>Démo active.</strong> Vos données réelles sont sauvegardées et seront restaurées dès que vous déchargerez la démo.
            </div>
            <div>
              <button type="button" className="g-btn" disabled={enCours} onClick={() => void decharger()}>Décharger la démo</button>
            </div>
          </>
        ) : (
          <>
            <div>
              Charge un profil fictif de micro-entrepreneur (<em>{NOM_ENTREPRISE_DEMO}</em>) avec 6 clients, 5 devis, 10 factures, 6 mois de revenus et 3 déclarations URSSAF. Idéal pour explorer l'app sans saisir de données.
            </div>
            <div>
              <button type="button" className="g-btn g-btn-accent" disabled={enCours} onClick={() => void charger()}>Charger le jeu de démo</button>
            </div>
          </>
        )}
      </div>
    </Card>
  );
}

function Boite({ ok, children }: { ok: boolean; children: ReactNode }) {
  return (
    <div
      data-resultat-import={ok ? 'ok' : 'echec'}
      style={{
        marginTop: 10, padding: 10, borderRadius: 8, fontSize: 12.5, whiteSpace: 'pre-wrap',
        background: ok ? 'var(--g-revenue-soft)' : 'var(--g-expense-soft)', color: ok ? 'var(--g-revenue)' : 'var(--g-expense)',
      }}
    >
      {children}
    </div>
  );
}

interface Lu {
  nom: string;
  texte: string;
  analyse: Extract<Analyse, { ok: true }>;
}

function ImportCard() {
  const [resultat, setResultat] = useState<{ ok: boolean; texte: string } | null>(null);
  const [lu, setLu] = useState<Lu | null>(null);
  const [enCours, setEnCours] = useState(false);
  const [etape, setEtape] = useState<string | null>(null);
  const champ = useRef<HTMLInputElement>(null);
  const enCoursRef = useRef(false);
  const bureau = isDesktopShell();

  const choisi = async (fichier: File | undefined) => {
    setResultat(null);
    if (champ.current) champ.current.value = '';
    if (!fichier) return;
    const tropGros = refusTailleImport(fichier);
    if (tropGros) {
      setResultat({ ok: false, texte: tropGros });
      return;
    }
    setEtape(`Lecture du fichier (${formaterTaille(fichier.size)})…`);
    const { texte, analyse } = await lireFichierSauvegarde(fichier).finally(() => setEtape(null));
    if (!analyse.ok) {
      setResultat({ ok: false, texte: analyse.error || 'Fichier de sauvegarde invalide.' });
      return;
    }
    if (demoActive()) {
      setResultat({ ok: false, texte: 'Le jeu de démo est actif. Déchargez-le avant d\'importer une sauvegarde.' });
      return;
    }
    setLu({ nom: fichier.name, texte, analyse });
  };

  const confirmerImport = async () => {
    if (!lu || enCoursRef.current) return;
    enCoursRef.current = true;
    setEnCours(true);
    try {
      let copieSecurite: string | undefined;
      try {
        setEtape('Copie de sécurité de vos données actuelles…');
        if (bureau) copieSecurite = (await ecrireSauvegarde({ avantRestauration: true })).chemin;
        else await downloadBackup();
      } catch (e) {
        setResultat({ ok: false, texte: `Import annulé : la copie de sécurité de vos données actuelles a échoué (${messageErreur(e)}). Rien n'a été modifié.` });
        return;
      }
      let r;
      try {
        r = await applyBackup(lu.texte, { copieSecurite, progression: setEtape });
      } catch (e) {
        setResultat({
          ok: false,
          texte: `L'import a échoué en cours d'écriture : ${messageErreur(e)}. Une copie de vos données d'avant l'import a été enregistrée : réimportez-la.`,
        });
        return;
      }
      if (!r.ok) {
        setResultat({ ok: false, texte: r.error || 'Échec de l\'import.' });
        return;
      }
      const parties = Object.entries(r.counts)
        .filter(([, n]) => n > 0)
        .map(([cle, n]) => `${LIBELLES_SAUVEGARDE[cle] ?? cle} : ${n}`);
      setResultat({ ok: true, texte: `Import réussi : ${parties.length ? parties.join(', ') : 'aucune donnée'}.\nL'application va se recharger.` });
      setEtape(RECHARGEMENT);
      recharger(1500);
    } finally {
      setEtape((e) => (e === RECHARGEMENT ? e : null));
      enCoursRef.current = false;
      setEnCours(false);
      setLu(null);
    }
  };

  const actuels = lu ? resumeDonneesActuelles() : {};
  const profils = lu?.analyse.profils ?? [];
  return (
    <Card title="Importer">
      <div data-carte="import" style={{ fontSize: 13 }}>
        <div>
          Restaurez une sauvegarde Calvorin (fichier <code style={MONO}>.json</code>). Le contenu du fichier est vérifié, puis vous confirmez ce qui sera <strong>remplacé</strong> ; une copie de vos données actuelles est prise juste avant.
        </div>
        <div style={{ marginTop: 10 }}>
          <button type="button" className="g-btn" disabled={enCours} onClick={() => champ.current?.click()}>Choisir un fichier</button>
          <input
            ref={champ}
            type="file"
            accept=".json,application/json"
            data-choix-import
            style={{ display: 'none' }}
            onChange={(e) => void choisi(e.target.files?.[0])}
          />
        </div>
        <Progression etape={etape} />
        {resultat && <Boite ok={resultat.ok}>{resultat.texte}</Boite>}
      </div>
      {lu && (
        <ConfirmDialog
          title="Importer cette sauvegarde ?"
          confirmLabel={enCours ? 'Import…' : 'Remplacer mes données'}
          destructive
          message={
            <div data-confirmation-import>
              <div>
                <code style={MONO}>{lu.nom}</code>
                {lu.analyse.exported_at ? ` — exportée le ${formaterDateHeure(lu.analyse.exported_at)}` : ''}
                {profils.length > 0 && (
                  <>
                    {profils.length > 1 ? ' — profils : ' : ' — profil : '}
                    {profils.map((n, i) => (
                      <span key={i}>
                        {i > 0 ? ', ' : ''}
                        <strong>{n}</strong>
                      </span>
                    ))}
                  </>
                )}
              </div>
              <table className="g-table" style={{ width: '100%', margin: '10px 0', fontSize: 12.5 }}>
                <thead>
                  <tr><th style={{ textAlign: 'left' }}>Contenu</th><th>Actuellement</th><th>Dans le fichier</th></tr>
                </thead>
                <tbody>
                  {Object.entries(lu.analyse.counts).map(([cle, n]) => (
                    <tr key={cle} data-ligne={cle}>
                      <td>{LIBELLES_SAUVEGARDE[cle] ?? cle}</td>
                      <td style={{ textAlign: 'center' }}>{actuels[cle] ?? 0}</td>
                      <td style={{ textAlign: 'center' }}>{n}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              <div>
                Les contenus listés sont <strong>remplacés</strong> (tous profils confondus) ; ceux absents d'une ancienne sauvegarde restent inchangés. La numérotation des factures ne recule jamais.{' '}
                {bureau
                  ? 'Une copie de vos données actuelles est d\'abord enregistrée dans le dossier des sauvegardes.'
                  : 'Une copie de vos données actuelles est d\'abord téléchargée.'}
              </div>
            </div>
          }
          onConfirm={() => void confirmerImport()}
          onCancel={() => {
            if (!enCoursRef.current) setLu(null);
          }}
        />
      )}
    </Card>
  );
}

export function DataSettingsSection() {
  const devis = useQuotesStore((s) => s.items.length);
  const clients = useClientsStore((s) => s.items.length);
  const revenus = useRevenueStore((s) => s.items.length);
  const declarations = useDeclarationsStore((s) => s.items.length);
  const [reinitialiser, setReinitialiser] = useState(false);
  const demo = modeDeveloppeurActif() || demoActive() || copieDemoPresente();

  const exporter = () => {
    downloadBackup().then(
      () => toast.ok('Sauvegarde téléchargée.'),
      (e: unknown) => toast.error('Échec du téléchargement : ' + messageErreur(e)),
    );
  };
  const confirmerReinitialisation = () => {
    reinitialiserTout().catch((e: unknown) => {
      toast.error(messageErreur(e), 15000);
      setReinitialiser(false);
    });
  };

  return (
    <>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Sauvegarde & données</h1>
        <div className="g-sub">Exportez votre configuration complète en JSON pour la sauvegarder, la dupliquer sur une autre machine, ou la partager.</div>
      </div>
      <AutoBackupCard />
      <StorageMeterCard />
      <DownloadFolderCard />
      {demo && <DemoDataCard devis={devis} clients={clients} revenus={revenus} declarations={declarations} />}
      <Card title="Exporter">
        <div data-carte="export" style={{ fontSize: 13 }}>
          Télécharge un fichier <code style={MONO}>.json</code> contenant l'intégralité de vos données : profils, clients ({clients}), devis ({devis}), factures, revenus ({revenus}), déclarations ({declarations}), dépenses, salariés, articles, immobilisations, documents, calendrier et activités. À conserver en lieu sûr.
          <div style={{ marginTop: 10 }}>
            <button type="button" className="g-btn g-btn-accent" onClick={exporter}>
              <Icon name="download" size={13} /> Télécharger la sauvegarde
            </button>
          </div>
        </div>
      </Card>
      <ImportCard />
      <Card title="Réinitialiser">
        <div data-carte="reinitialiser" style={{ fontSize: 13 }}>
          Efface tout : profils, devis, factures, clients, revenus, dépenses, déclarations, documents, réglages et numérotation. L'onboarding sera relancé.
          <div style={{ marginTop: 10 }}>
            <button type="button" className="g-btn" style={{ color: 'var(--g-expense)' }} onClick={() => setReinitialiser(true)}>
              Tout réinitialiser
            </button>
          </div>
        </div>
      </Card>
      {reinitialiser && <ResetConfirmDialog onClose={() => setReinitialiser(false)} onConfirm={confirmerReinitialisation} />}
    </>
  );
}
