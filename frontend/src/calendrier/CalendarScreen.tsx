// The "/calendrier" route: a month of deadlines and personal events, the next
// eight deadlines, the events list and the legend.
import { forwardRef, memo, useCallback, useImperativeHandle, useMemo, useRef, useState } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { ConfirmDialog } from '../core/components/ConfirmDialog';
import { useTranches } from '../core/components/ListeDocuments';
import { toast } from '../core/notices/toast';
import { NOMS_MOIS, formatDate } from '../core/format/format';
import { startOfToday, todayIso } from '../core/format/dates';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useCalendarEventsStore, useDeclarationsStore, useRevenueStore, type CalendarEventRecord } from '../domaine/gestion/stores';
import { useInvoicesStore, useQuotesStore } from '../domaine/ventes/stores';
import {
  ICONE_KIND,
  JOURS_SEMAINE,
  LEGENDE,
  anneesDuCalendrier,
  distanceTexte,
  entreesCalendrier,
  entreesParJour,
  grilleDuMois,
  infoBulle,
  jourSemaineEtMois,
  montantDeuxDecimales,
  prochainesEcheances,
  type EntreeCalendrier,
  type KindEntree,
} from './calendrier';
import { EventDialog } from './EventDialog';

const COULEUR: Record<KindEntree, string> = {
  urssaf: 'var(--g-pending)',
  declared: 'var(--g-revenue)',
  'invoice-due': 'var(--g-expense)',
  'invoice-paid': 'var(--g-revenue)',
  'quote-validity': 'var(--g-info)',
  fiscal: 'var(--g-accent)',
  custom: 'var(--g-ink-2)',
};

const PAR_CELLULE = 3;

interface CommandesCalendrier {
  aujourdhui: () => void;
  nouveau: () => void;
}

// A month switch redraws the body only, not the frame and its menu.
export function CalendarScreen() {
  const nom = useProfilesStore((s) => s.current.name);
  const corps = useRef<CommandesCalendrier>(null);
  return (
    <Frame
      crumbs={[nom, 'Calendrier']}
      actions={
        <>
          <button type="button" className="g-btn" onClick={() => corps.current?.aujourdhui()}>
            Aujourd'hui
          </button>
          <button type="button" className="g-btn g-btn-primary" onClick={() => corps.current?.nouveau()}>
            <Icon name="plus" size={14} /> Nouvel événement
          </button>
        </>
      }
    >
      <Corps ref={corps} />
    </Frame>
  );
}

const Corps = forwardRef<CommandesCalendrier>(function Corps(_props, ref) {
  const profil = useProfilesStore((s) => s.current);
  const factures = useInvoicesStore((s) => s.items);
  const devis = useQuotesStore((s) => s.items);
  const declarations = useDeclarationsStore((s) => s.items);
  const recettes = useRevenueStore((s) => s.items);
  const tousEvenements = useCalendarEventsStore((s) => s.items);
  const aujourdhuiIso = todayIso();
  const [mois, setMois] = useState(() => {
    const t = startOfToday();
    return { annee: t.getFullYear(), m: t.getMonth() };
  });
  const [dialogue, setDialogue] = useState<{ evenement?: CalendarEventRecord; date: string } | null>(null);
  const [aSupprimer, setASupprimer] = useState<CalendarEventRecord | null>(null);

  const { debut, fin } = anneesDuCalendrier(mois.annee, Number(aujourdhuiIso.slice(0, 4)));
  // Recomputed when the range of years moves, not on a month switch inside it.
  const entrees = useMemo(
    () => entreesCalendrier({ profil, factures, devis, declarations, recettes, evenements: tousEvenements }, debut, fin),
    [profil, factures, devis, declarations, recettes, tousEvenements, debut, fin],
  );
  const parJour = useMemo(() => entreesParJour(entrees), [entrees]);
  const prochaines = useMemo(
    () => prochainesEcheances({ profil, declarations, recettes }, entrees, startOfToday()),
    [profil, declarations, recettes, entrees, aujourdhuiIso], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const evenements = useMemo(
    () => tousEvenements.filter((e) => e.profile_id === profil.id).sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)),
    [tousEvenements, profil.id],
  );
  const cellules = useMemo(() => grilleDuMois(mois.annee, mois.m), [mois.annee, mois.m]);

  const decaler = (n: number) =>
    setMois((x) => {
      const t = x.annee * 12 + x.m + n;
      return { annee: Math.floor(t / 12), m: ((t % 12) + 12) % 12 };
    });
  const evenementsRef = useRef(tousEvenements);
  evenementsRef.current = tousEvenements;
  const ouvrirEvenement = useCallback((id: string) => {
    const e = evenementsRef.current.find((x) => x.id === id);
    if (e) setDialogue({ evenement: e, date: e.date });
  }, []);
  const ouvrirJour = useCallback((jour: string) => setDialogue({ date: jour }), []);
  const modifier = useCallback((e: CalendarEventRecord) => setDialogue({ evenement: e, date: e.date }), []);
  const nouveau = useCallback(() => setDialogue({ date: todayIso() }), []);
  useImperativeHandle(
    ref,
    () => ({
      aujourdhui: () => {
        const t = startOfToday();
        setMois({ annee: t.getFullYear(), m: t.getMonth() });
      },
      nouveau,
    }),
    [nouveau],
  );
  const supprimer = (e: CalendarEventRecord) => {
    useCalendarEventsStore.getState().remove(e.id);
    setASupprimer(null);
    toast.ok('Événement supprimé.');
  };

  return (
    <>
      <div className="g-page-head" data-ecran="calendrier">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Calendrier</h1>
          <div className="g-sub">Échéances URSSAF, factures dues, devis qui expirent — tout en un coup d'œil.</div>
        </div>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'minmax(0, 2fr) minmax(0, 1fr)', gap: 14, alignItems: 'start' }}>
        <Card
          title={<span data-titre-mois="">{NOMS_MOIS[mois.m]} {mois.annee}</span>}
          padded={false}
          action={
            <div style={{ display: 'flex', gap: 4 }}>
              <button type="button" className="g-iconbtn g-ghost" title="Mois précédent" aria-label="Mois précédent" onClick={() => decaler(-1)}>
                <Icon name="chevright" size={14} style={{ transform: 'rotate(180deg)' }} />
              </button>
              <button type="button" className="g-iconbtn g-ghost" title="Mois suivant" aria-label="Mois suivant" onClick={() => decaler(1)}>
                <Icon name="chevright" size={14} />
              </button>
            </div>
          }
        >
          <div role="grid" data-grille-mois="" style={{ display: 'grid', gridTemplateColumns: 'repeat(7, minmax(0, 1fr))', contain: 'layout paint' }}>
            {JOURS_SEMAINE.map((j) => (
              <div key={j} role="columnheader" style={{ padding: '8px 6px', fontSize: 11.5, fontWeight: 600, color: 'var(--g-ink-3)', borderBottom: '1px solid var(--g-line-soft)' }}>
                {j}
              </div>
            ))}
            {cellules.map((jour, i) =>
              jour === null ? (
                <div key={i} data-vide="" style={{ minHeight: 92, borderBottom: '1px solid var(--g-line-soft)', borderRight: '1px solid var(--g-line-soft)' }} />
              ) : (
                <Jour
                  // Keyed by place: a month switch updates the cells rather than rebuilding them.
                  key={i}
                  jour={jour}
                  entrees={parJour.get(jour)}
                  aujourdhui={jour === aujourdhuiIso}
                  onJour={ouvrirJour}
                  onEvenement={ouvrirEvenement}
                />
              ),
            )}
          </div>
        </Card>
        <CarteProchaines prochaines={prochaines} aujourdhuiIso={aujourdhuiIso} />
        <CarteEvenements evenements={evenements} onNouveau={nouveau} onModifier={modifier} onSupprimer={setASupprimer} />
        <CarteLegende />
      </div>
      {dialogue && (
        <EventDialog
          key={dialogue.evenement?.id ?? 'nouveau-' + dialogue.date}
          evenement={dialogue.evenement}
          date={dialogue.date}
          onClose={() => setDialogue(null)}
          onSupprimer={setASupprimer}
        />
      )}
      {aSupprimer && (
        <ConfirmDialog
          title={'Supprimer « ' + aSupprimer.label + ' » ?'}
          message={'Événement du ' + formatDate(aSupprimer.date) + '.'}
          confirmLabel="Supprimer l'événement"
          destructive
          onConfirm={() => supprimer(aSupprimer)}
          onCancel={() => setASupprimer(null)}
        />
      )}
    </>
  );
});

const Jour = memo(function Jour({
  jour,
  entrees,
  aujourdhui,
  onJour,
  onEvenement,
}: {
  jour: string;
  entrees: EntreeCalendrier[] | undefined;
  aujourdhui: boolean;
  onJour: (jour: string) => void;
  onEvenement: (id: string) => void;
}) {
  const liste = entrees ?? [];
  const autres = liste.length - PAR_CELLULE;
  return (
    <div
      role="gridcell"
      data-jour={jour}
      title="Cliquez pour ajouter un événement ce jour-là"
      onClick={() => onJour(jour)}
      style={{ minHeight: 92, padding: 4, cursor: 'pointer', borderBottom: '1px solid var(--g-line-soft)', borderRight: '1px solid var(--g-line-soft)', minWidth: 0 }}
    >
      <div
        data-aujourdhui={aujourdhui ? '' : undefined}
        style={{
          fontSize: 12, fontWeight: aujourdhui ? 700 : 500, width: 22, height: 22, borderRadius: 11, display: 'flex', alignItems: 'center', justifyContent: 'center',
          background: aujourdhui ? 'var(--g-accent)' : undefined, color: aujourdhui ? '#fff' : 'var(--g-ink-2)',
        }}
      >
        {Number(jour.slice(8))}
      </div>
      {liste.slice(0, PAR_CELLULE).map((e, i) => (
        <div
          key={i}
          data-entree={e.kind}
          title={infoBulle(e)}
          onClick={
            e.customId
              ? (ev) => {
                  ev.stopPropagation();
                  onEvenement(e.customId!);
                }
              : undefined
          }
          style={{ display: 'flex', gap: 3, alignItems: 'center', fontSize: 11, marginTop: 2, color: COULEUR[e.kind], whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}
        >
          <Icon name={ICONE_KIND[e.kind]} size={11} />
          <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', color: 'var(--g-ink-2)' }}>{e.label}</span>
        </div>
      ))}
      {autres > 0 && (
        <div data-autres="" style={{ fontSize: 11, color: 'var(--g-ink-3)', marginTop: 2 }}>
          +{autres} autre{autres > 1 ? 's' : ''}
        </div>
      )}
    </div>
  );
});

const CarteProchaines = memo(function CarteProchaines({ prochaines }: { prochaines: EntreeCalendrier[]; aujourdhuiIso: string }) {
  return (
  <Card title="Prochaines échéances">
    {prochaines.length === 0 ? (
      <div className="g-sub">Rien à venir dans les prochains mois.</div>
    ) : (
      <ul data-prochaines="" style={{ listStyle: 'none', margin: 0, padding: 0, display: 'flex', flexDirection: 'column', gap: 10 }}>
        {prochaines.map((e, i) => (
          <li key={i} data-kind={e.kind} style={{ display: 'flex', gap: 8, alignItems: 'flex-start' }}>
            <span style={{ color: COULEUR[e.kind], marginTop: 2 }}>
              <Icon name={ICONE_KIND[e.kind]} size={14} />
            </span>
            <div style={{ flex: 1, minWidth: 0 }}>
              <div style={{ fontSize: 13, fontWeight: 500 }} data-libelle="">{e.label}</div>
              <div className="g-sub" style={{ fontSize: 12 }} data-detail="">
                {jourSemaineEtMois(e.date)} · {distanceTexte(e.date, startOfToday())}
                {e.meta ? ' · ' + e.meta : ''}
              </div>
            </div>
            {e.amount !== undefined && (
              <span className="g-tnum" style={{ fontSize: 12.5, whiteSpace: 'nowrap' }} data-montant="">
                {montantDeuxDecimales(e.amount)}
              </span>
            )}
          </li>
        ))}
      </ul>
    )}
  </Card>
  );
});

const CarteEvenements = memo(function CarteEvenements({
  evenements,
  onNouveau,
  onModifier,
  onSupprimer,
}: {
  evenements: CalendarEventRecord[];
  onNouveau: () => void;
  onModifier: (e: CalendarEventRecord) => void;
  onSupprimer: (e: CalendarEventRecord) => void;
}) {
  // Rows drawn by slices as they come into view.
  const [nombreDessine, finListe] = useTranches(evenements.length, 'evenements');
  return (
  <Card
    title="Mes événements"
    action={
      <button type="button" className="g-btn g-btn-ghost" onClick={onNouveau}>
        <Icon name="plus" size={13} /> Ajouter
      </button>
    }
  >
    {evenements.length === 0 ? (
      <div className="g-sub">Aucun événement personnel. Cliquez sur un jour du calendrier ou sur « Ajouter » pour en créer un.</div>
    ) : (
      <ul data-evenements="" style={{ listStyle: 'none', margin: 0, padding: 0, display: 'flex', flexDirection: 'column', gap: 8 }}>
        {evenements.slice(0, nombreDessine).map((e) => (
          <li key={e.id} data-evenement={e.id} style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
            <div style={{ flex: 1, minWidth: 0 }}>
              <div style={{ fontSize: 13, fontWeight: 500 }}>{e.label}</div>
              <div className="g-sub" style={{ fontSize: 12 }}>
                {formatDate(e.date)}
                {e.notes ? ' · ' + e.notes : ''}
              </div>
            </div>
            <button type="button" className="g-btn g-btn-ghost" onClick={() => onModifier(e)}>Modifier</button>
            <button type="button" className="g-btn g-btn-ghost" onClick={() => onSupprimer(e)}>Supprimer</button>
          </li>
        ))}
      </ul>
    )}
    <div ref={finListe} aria-hidden="true" />
  </Card>
  );
});

const CarteLegende = memo(function CarteLegende() {
  return (
  <Card title="Légende">
    <ul data-legende="" style={{ listStyle: 'none', margin: 0, padding: 0, display: 'flex', flexDirection: 'column', gap: 6 }}>
      {LEGENDE.map((l) => (
        <li key={l.kind} style={{ display: 'flex', gap: 8, alignItems: 'center', fontSize: 12.5 }}>
          <span style={{ color: COULEUR[l.kind] }}>
            <Icon name={l.icon} size={14} />
          </span>
          {l.label}
        </li>
      ))}
    </ul>
  </Card>
  );
});
