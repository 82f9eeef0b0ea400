// The seven full-window steps of the first start.
import { useRef, useState, type ReactNode } from 'react';
import { Icon } from '../core/components/Icon';
import { ChampDate } from '../core/components/ChampDate';
import { NumberInput } from '../core/components/NumberInput';
import { toast } from '../core/notices/toast';
import { sousTitreProfil } from '../core/navigation/menu';
import { LONGUEUR_NOM } from '../core/format/validation';
import { coherenceSirenSiret, validerIban, validerSiren, validerSiret } from '../core/format/identifiants';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useOnboardingStore } from '../core/stores/useOnboardingStore';
import { useActivitiesStore } from '../domaine/gestion/useActivitiesStore';
import { useRevenueStore } from '../domaine/gestion/stores';
import { acreHint, vlHint } from '../fiscal/indications';
import { CarteOption, Champ, Choix, NOTE, PLEINE_LARGEUR, lireDataUrl } from '../core/components/formulaire';
import {
  CATEGORIES_ASSISTANT,
  alignerGraines,
  etapeActivite,
  etapeFacturation,
  etapeLegale,
  etapeProfil,
  etatInitial,
  refusLogo,
  type EtatAssistant,
  type Issue,
} from './etapes';

const NB_ETAPES = 7;

function Cadre({
  etape,
  titre,
  sousTitre,
  principal,
  secondaire,
  onPrincipal,
  onSecondaire,
  children,
}: {
  etape: number;
  titre: string;
  sousTitre: string;
  principal: string;
  secondaire?: string;
  onPrincipal: () => void;
  onSecondaire?: () => void;
  children: ReactNode;
}) {
  return (
    <div data-ecran="premier-demarrage" data-etape={etape}
      style={{ position: 'fixed', inset: 0, overflowY: 'auto', background: 'var(--g-bg)', display: 'flex', flexDirection: 'column' }}>
      <div style={{ flex: 1, padding: '40px 24px 24px', display: 'flex', flexDirection: 'column', alignItems: 'center' }}>
        <div style={{ display: 'flex', gap: 6, marginBottom: 28 }} aria-hidden="true">
          {Array.from({ length: NB_ETAPES }, (_, i) => (
            <span key={i} style={{
              width: i + 1 === etape ? 22 : 6, height: 6, borderRadius: 999, transition: 'all .3s',
              background: i + 1 <= etape ? 'var(--g-accent)' : 'var(--g-line)',
            }} />
          ))}
        </div>
        <h1 className="g-display" style={{ fontSize: 30, margin: 0, textAlign: 'center' }}>{titre}</h1>
        <div className="g-sub" style={{ marginTop: 8, textAlign: 'center', maxWidth: 560 }}>{sousTitre}</div>
        <div style={{ width: '100%', maxWidth: 520, marginTop: 28 }}>{children}</div>
      </div>
      <footer style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', gap: 12, padding: '14px 24px',
        borderTop: '1px solid var(--g-line-soft)', background: 'var(--g-surface)' }}>
        <div style={{ minWidth: 120 }}>
          {secondaire && onSecondaire && (
            <button type="button" className="g-btn g-btn-ghost" onClick={onSecondaire}>{secondaire}</button>
          )}
        </div>
        <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{'Étape ' + etape + ' sur ' + NB_ETAPES}</div>
        <div style={{ minWidth: 120, display: 'flex', justifyContent: 'flex-end' }}>
          <button type="button" className="g-btn g-btn-accent" onClick={onPrincipal}>
            {principal}
            <Icon name="chevright" size={14} />
          </button>
        </div>
      </footer>
    </div>
  );
}

function Tuile({ icone, titre, ligne }: { icone: string; titre: string; ligne?: string }) {
  return (
    <div className="g-card" style={{ padding: 14, display: 'flex', gap: 10, alignItems: 'flex-start' }}>
      <span style={{ color: 'var(--g-accent)' }}><Icon name={icone} size={18} /></span>
      <div>
        <div style={{ fontSize: 13.5, fontWeight: 600 }}>{titre}</div>
        {ligne && <div style={{ fontSize: 12, color: 'var(--g-ink-3)', marginTop: 2 }}>{ligne}</div>}
      </div>
    </div>
  );
}

const Info = ({ children }: { children: ReactNode }) => (
  <div style={{ display: 'flex', gap: 8, marginTop: 16, padding: '10px 12px', borderRadius: 'var(--g-radius)',
    background: 'var(--g-info-soft)', color: 'var(--g-ink-2)', fontSize: 12.5, lineHeight: 1.5 }}>
    <span style={{ color: 'var(--g-info)' }}><Icon name="info" size={15} /></span>
    <span>{children}</span>
  </div>
);

const pile = { display: 'flex', flexDirection: 'column' as const, gap: 16 };

export function OnboardingWizard() {
  const profil = useProfilesStore((s) => s.current);
  const update = useProfilesStore((s) => s.update);
  const setComplete = useOnboardingStore((s) => s.setComplete);
  const [etape, setEtape] = useState(1);
  const [e, setE] = useState<EtatAssistant>(() => etatInitial(useProfilesStore.getState().current));
  const champLogo = useRef<HTMLInputElement>(null);
  const changer = (patch: Partial<EtatAssistant>) => setE((x) => ({ ...x, ...patch }));
  const micro = e.mode === 'micro';

  const continuer = (issue: Issue, apres?: () => void) => {
    if ('erreur' in issue) {
      toast.error(issue.erreur);
      return;
    }
    update(issue.champs);
    apres?.();
    setEtape((n) => n + 1);
  };
  const retour = () => setEtape((n) => Math.max(1, n - 1));

  const alignerActivite = () => {
    if (e.categorie === null) return;
    const activites = useActivitiesStore.getState();
    const liste = alignerGraines(activites.items, useRevenueStore.getState().items, useProfilesStore.getState().current.id, e.categorie);
    if (!liste) return;
    const avant = new Map(activites.items.map((a) => [a.id, a]));
    for (const a of liste) if (avant.get(a.id) !== a) activites.update(a.id, a);
    const gardes = new Set(liste.map((a) => a.id));
    for (const a of activites.items) if (!gardes.has(a.id)) activites.remove(a.id);
  };

  const choisirLogo = async (fichier: File | undefined) => {
    if (champLogo.current) champLogo.current.value = '';
    if (!fichier) return;
    const refus = refusLogo(fichier);
    if (refus) {
      toast.error(refus);
      return;
    }
    try {
      changer({ logo: await lireDataUrl(fichier) });
    } catch (erreur) {
      toast.error('Lecture du logo impossible : ' + String((erreur as Error)?.message ?? erreur));
    }
  };

  if (etape === 1) {
    return (
      <Cadre etape={1} titre="Bienvenue dans Calvorin" sousTitre="Devis, factures, URSSAF et impôts du micro-entrepreneur, au même endroit."
        principal="Commencer" secondaire="Ignorer" onPrincipal={() => setEtape(2)} onSecondaire={setComplete}>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 1fr)', gap: 10 }}>
          <Tuile icone="file" titre="Devis & factures" ligne="Conformes, numérotés, en PDF" />
          <Tuile icone="calendar" titre="URSSAF guidée" ligne="Échéances et montants à déclarer" />
          <Tuile icone="trend" titre="Tous vos revenus" ligne="Plafonds et seuils de TVA suivis" />
          <Tuile icone="sparkle" titre="Assistant IA" />
        </div>
        <Info>Vos données restent sur votre poste : rien n'est envoyé à nos serveurs sans votre accord.</Info>
      </Cadre>
    );
  }

  if (etape === 2) {
    return (
      <Cadre etape={2} titre="Créez votre profil" sousTitre="Vous pourrez en ajouter d'autres plus tard (seconde activité, autre entreprise…)."
        principal="Continuer" secondaire="Retour" onPrincipal={() => continuer(etapeProfil(e))} onSecondaire={retour}>
        <div style={pile}>
          <Champ label="Vos prénom et nom *" note="Le nom de l'entrepreneur suivi de « EI » doit figurer sur les factures d'un entrepreneur individuel.">
            <input className="g-input" maxLength={LONGUEUR_NOM} autoComplete="name" placeholder="ex. Camille Martin"
              value={e.owner} onChange={(ev) => changer({ owner: ev.target.value })} />
          </Champ>
          <Champ label="Nom de l'activité *"
            erreur={e.name.trim() === '' ? 'Obligatoire : ce nom apparaît dans la barre latérale et sur vos devis et factures.' : undefined}>
            <input className="g-input" maxLength={LONGUEUR_NOM} placeholder="ex. Camille Martin Conseil"
              value={e.name} onChange={(ev) => changer({ name: ev.target.value })} />
          </Champ>
          <div>
            <span className="g-field-label">Comment exercez-vous ?</span>
            <div role="radiogroup" aria-label="Comment exercez-vous ?" style={{ display: 'grid', gap: 8 }}>
              <CarteOption titre="Micro-entrepreneur (auto-entrepreneur)" choisie={micro} onClick={() => changer({ mode: 'micro' })}
                detail="Le cas le plus courant. Cotisations sur le chiffre d'affaires, pas de bilan. Choisissez-le si vous ne savez pas." />
              <CarteOption titre="Entreprise individuelle au réel" choisie={!micro} onClick={() => changer({ mode: 'reel' })}
                detail="Charges déductibles, liasse 2031/2035. Bêta : calculs indicatifs, à valider avec votre expert-comptable." />
            </div>
          </div>
        </div>
      </Cadre>
    );
  }

  if (etape === 3) {
    return (
      <Cadre etape={3} titre="La nature de votre activité"
        sousTitre="Elle fixe vos taux de cotisations, vos plafonds et vos échéances. Modifiable ensuite dans Paramètres."
        principal="Continuer" secondaire="Retour" onSecondaire={retour}
        onPrincipal={() => continuer(etapeActivite(e, useProfilesStore.getState().current), alignerActivite)}>
        <div style={pile}>
          <div>
            <span className="g-field-label">Que vendez-vous principalement ? *</span>
            <div role="radiogroup" aria-label="Que vendez-vous principalement ?" style={{ display: 'grid', gap: 8 }}>
              {CATEGORIES_ASSISTANT.map((c) => (
                <CarteOption key={c.key} titre={c.title} detail={c.detail} badge={micro ? c.badge : undefined}
                  choisie={e.categorie === c.key} onClick={() => changer({ categorie: c.key })} />
              ))}
            </div>
            <div style={NOTE}>Vente ET services ? Choisissez l'activité principale ; vous pourrez déclarer chaque activité à son taux dans Paramètres → Activités.</div>
          </div>
          {e.categorie === 'bnc' && (
            <div>
              <span className="g-field-label">Caisse de retraite</span>
              <div role="radiogroup" aria-label="Caisse de retraite" style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 1fr)', gap: 8 }}>
                <CarteOption titre="URSSAF (cas général)" detail="Consultants, formateurs, développeurs, designers, coachs…"
                  choisie={e.caisse === ''} onClick={() => changer({ caisse: '' })} />
                <CarteOption titre="Cipav" detail="Architectes, géomètres-experts, ingénieurs-conseils, psychologues, ostéopathes, ergothérapeutes…"
                  choisie={e.caisse === 'cipav'} onClick={() => changer({ caisse: 'cipav' })} />
              </div>
              <div style={NOTE}>
                La Cipav ne couvre qu'une liste fermée de professions, publiée par la caisse elle-même. Dans le doute, gardez « URSSAF » : c'est le cas de la grande majorité des libéraux.
              </div>
            </div>
          )}
          <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 1fr)', gap: 14 }}>
            <Champ label="Date de début d'activité" note="Celle de votre avis de situation Sirene. Sert à l'ACRE et à votre 1ʳᵉ déclaration.">
              <ChampDate value={e.dateDebut} onChange={(v) => changer({ dateDebut: v })} />
            </Champ>
            <div>
              <span className="g-field-label">Bénéficiez-vous de l'ACRE ?</span>
              <Choix label="Bénéficiez-vous de l'ACRE ?" valeur={e.acre} onChange={(v) => changer({ acre: v })}
                options={[{ valeur: false, label: 'Non' }, { valeur: true, label: 'Oui' }]} />
              <div style={NOTE}>
                {micro
                  ? acreHint(e.dateDebut)
                  : 'Exonération partielle de cotisations la 1ʳᵉ année, selon votre revenu (calcul indicatif). À demander à l\'URSSAF dans les 60 jours.'}
              </div>
            </div>
          </div>
          {micro && (
            <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 1fr)', gap: 14 }}>
              <div>
                <span className="g-field-label">Versement libératoire de l'impôt</span>
                <Choix label="Versement libératoire de l'impôt" valeur={e.irRelease} onChange={(v) => changer({ irRelease: v })}
                  options={[{ valeur: false, label: 'Non' }, { valeur: true, label: 'Oui, je l\'ai demandé' }]} />
                <div style={NOTE}>{vlHint() + ' Dans le doute : « Non ».'}</div>
              </div>
              <div>
                <span className="g-field-label">Déclaration URSSAF</span>
                <Choix label="Déclaration URSSAF" valeur={e.cadence} onChange={(v) => changer({ cadence: v })}
                  options={[{ valeur: 'quarterly', label: 'Trimestrielle' }, { valeur: 'monthly', label: 'Mensuelle' }]} />
                <div style={NOTE}>Celle choisie lors de votre inscription (trimestrielle par défaut).</div>
              </div>
            </div>
          )}
        </div>
      </Cadre>
    );
  }

  if (etape === 4) {
    const siret = e.siret.replace(/\s+/g, '');
    const siren = e.siren.replace(/\s+/g, '');
    const rSiret = validerSiret(siret);
    const rSiren = validerSiren(siren);
    const rIban = validerIban(e.iban.replace(/\s+/g, '').toUpperCase());
    return (
      <Cadre etape={4} titre="Vos informations légales" sousTitre="Elles apparaîtront sur vos devis et factures. Vous pouvez les compléter plus tard."
        principal="Continuer" secondaire="Retour" onSecondaire={retour}
        onPrincipal={() => {
          const issue = etapeLegale(e);
          if ('champs' in issue && issue.siren !== undefined) changer({ siren: issue.siren });
          continuer(issue);
        }}>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 1fr)', gap: 14 }}>
          <Champ label="SIRET" erreur={rSiret.ok ? undefined : rSiret.reason}>
            <input className="g-input g-mono" data-sans-correction="" placeholder="14 chiffres" value={e.siret} onChange={(ev) => changer({ siret: ev.target.value })} />
          </Champ>
          <Champ label="SIREN" erreur={rSiren.ok ? coherenceSirenSiret(siren, siret) : rSiren.reason}>
            <input className="g-input g-mono" data-sans-correction="" placeholder="9 chiffres (déduit du SIRET)" value={e.siren} onChange={(ev) => changer({ siren: ev.target.value })} />
          </Champ>
          <Champ label="Adresse professionnelle" style={PLEINE_LARGEUR}>
            <input className="g-input" placeholder="Rue, code postal, ville" value={e.address} onChange={(ev) => changer({ address: ev.target.value })} />
          </Champ>
          <Champ label="IBAN (pour vos factures)" style={PLEINE_LARGEUR} erreur={rIban.ok ? undefined : rIban.reason}>
            <input className="g-input g-mono" data-sans-correction="" placeholder="FR76 ..." value={e.iban} onChange={(ev) => changer({ iban: ev.target.value })} />
          </Champ>
        </div>
      </Cadre>
    );
  }

  if (etape === 5) {
    return (
      <Cadre etape={5} titre="Facturation & coordonnées bancaires"
        sousTitre="Logo + IBAN apparaissent sur vos PDF. Les mentions de pénalités et d'indemnité de recouvrement sont obligatoires sur les factures entre professionnels."
        principal="Continuer" secondaire="Retour" onSecondaire={retour} onPrincipal={() => continuer(etapeFacturation(e))}>
        <div style={pile}>
          <div style={{ display: 'flex', gap: 14, alignItems: 'center' }}>
            <div style={{ width: 64, height: 64, borderRadius: 10, border: '1.5px dashed var(--g-line)', display: 'grid', placeItems: 'center',
              color: 'var(--g-ink-4)', overflow: 'hidden', flexShrink: 0 }}>
              {e.logo ? <img src={e.logo} alt="Logo" style={{ maxWidth: '100%', maxHeight: '100%', objectFit: 'contain' }} /> : <Icon name="building" size={22} />}
            </div>
            <label style={{ display: 'block' }}>
              <span className="g-field-label">Logo (optionnel)</span>
              <input ref={champLogo} type="file" accept="image/png,image/jpeg,image/svg+xml" aria-label="Logo (optionnel)"
                onChange={(ev) => void choisirLogo(ev.target.files?.[0])} />
            </label>
          </div>
          <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, 1fr)', gap: 14 }}>
            <Champ label="BIC">
              <input className="g-input g-mono" data-sans-correction="" placeholder="CMCIFR2A" value={e.bic} onChange={(ev) => changer({ bic: ev.target.value.toUpperCase() })} />
            </Champ>
            <Champ label="Banque">
              <input className="g-input" placeholder="ex. Crédit Mutuel" value={e.bank} onChange={(ev) => changer({ bank: ev.target.value })} />
            </Champ>
            <Champ label="Pénalités de retard (% annuel)"
              note="Au moins 3 fois le taux d'intérêt légal. Sans taux convenu, c'est le taux de la BCE majoré de 10 points (art. L441-10 du code de commerce).">
              <NumberInput className="g-input g-mono" min={0} step={0.1} value={e.penaltyRate}
                onChange={(ev) => changer({ penaltyRate: Number.isFinite(ev.target.valueAsNumber) ? ev.target.valueAsNumber : 0 })} />
            </Champ>
            <Champ label="Indemnité de recouvrement (€)" note="40 € fixés par la loi entre professionnels (art. D441-5 du code de commerce).">
              <NumberInput className="g-input g-mono" min={40} step={1} value={e.recoveryFee}
                onChange={(ev) => changer({ recoveryFee: Number.isFinite(ev.target.valueAsNumber) ? ev.target.valueAsNumber : 0 })} />
            </Champ>
          </div>
        </div>
      </Cadre>
    );
  }

  if (etape === 6) {
    return (
      <Cadre etape={6} titre="Calvorin AI" sousTitre="L'assistant crée vos devis à la voix, range vos clients et répond à vos questions."
        principal="Continuer" secondaire="Retour" onSecondaire={retour} onPrincipal={() => setEtape(7)}>
        <div className="g-card" style={{ padding: 16 }}>
          <div style={{ display: 'flex', gap: 8, alignItems: 'center', fontWeight: 600, fontSize: 14 }}>
            <span style={{ color: 'var(--g-accent)' }}><Icon name="sparkle" size={16} /></span>
            Calvorin AI — ce qu'il peut faire
          </div>
          <ul style={{ margin: '10px 0 0', paddingLeft: 18, fontSize: 13, lineHeight: 1.7 }}>
            <li>Préparer un devis à la voix : « Devis pour Durand, site vitrine à 1 200 €, plus 50 € de livraison »</li>
            <li>Retrouver ou modifier vos devis, factures et clients, avec votre validation</li>
            <li>Enregistrer un encaissement</li>
            <li>Ajouter un rendez-vous au calendrier</li>
            <li>Répondre à vos questions sur votre statut</li>
          </ul>
        </div>
        <Info>Vos données restent sur votre machine : seul le texte de vos demandes à l'IA est transmis, le temps de la réponse.</Info>
      </Cadre>
    );
  }

  const prenom = e.owner.trim().split(/\s+/)[0] ?? '';
  const aller = (cible: string) => {
    window.location.hash = cible;
    setComplete();
  };
  const Raccourci = ({ icone, titre, ligne, cible }: { icone: string; titre: string; ligne: string; cible: string }) => (
    <button type="button" onClick={() => aller(cible)} className="g-card"
      style={{ display: 'flex', gap: 12, alignItems: 'center', padding: '12px 14px', width: '100%', textAlign: 'left', cursor: 'pointer', color: 'var(--g-ink)' }}>
      <span style={{ color: 'var(--g-accent)' }}><Icon name={icone} size={18} /></span>
      <span style={{ flex: 1 }}>
        <span style={{ display: 'block', fontWeight: 600, fontSize: 13.5 }}>{titre}</span>
        <span style={{ display: 'block', fontSize: 12, color: 'var(--g-ink-3)' }}>{ligne}</span>
      </span>
      <Icon name="chevright" size={14} />
    </button>
  );
  return (
    <Cadre etape={7} titre={'Tout est prêt' + (prenom !== '' ? ', ' + prenom : '') + '.'}
      sousTitre="Votre profil est configuré. Voici les premières actions recommandées."
      principal="Ouvrir le tableau de bord" secondaire="Plus tard" onPrincipal={setComplete} onSecondaire={setComplete}>
      <div style={{ display: 'grid', gap: 8 }}>
        <div className="g-card" style={{ display: 'flex', gap: 12, alignItems: 'center', padding: '12px 14px' }}>
          <span style={{ display: 'grid', placeItems: 'center', width: 24, height: 24, borderRadius: 999, background: 'var(--g-revenue-soft)', color: 'var(--g-revenue)' }}>
            <Icon name="check" size={14} />
          </span>
          <span>
            <span style={{ display: 'block', fontWeight: 600, fontSize: 13.5 }}>Profil créé</span>
            <span style={{ display: 'block', fontSize: 12, color: 'var(--g-ink-3)' }}>{sousTitreProfil(profil)}</span>
          </span>
        </div>
        <Raccourci icone="file" titre="Créer votre premier devis" ligne="Au clavier — 2 min" cible="#/devis/nouveau" />
        <Raccourci icone="users" titre="Ajouter vos clients" ligne="Import CSV ou saisie" cible="#/clients" />
        <Raccourci icone="calendar" titre="Voir vos échéances URSSAF" ligne="Dates et montants à déclarer" cible="#/urssaf" />
      </div>
    </Cadre>
  );
}
