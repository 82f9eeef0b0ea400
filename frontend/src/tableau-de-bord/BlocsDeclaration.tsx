// The declaration and threshold blocks of the home screen.
import { useMemo, type CSSProperties } from 'react';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { GaugeArc } from '../core/charts/GaugeArc';
import { formatEuro, pourGrandsChiffres } from '../core/format/format';
import { toIsoDate } from '../core/format/dates';
import type { ProfileRecord } from '../core/profiles/profil';
import { microContributionsOverPeriod } from '../fiscal/micro';
import type { ActivityProfile } from '../domaine/gestion/statut';
import type { DeclarationRecord, ExpenseRecord, RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import {
  bandeauTva,
  estimationNet,
  jourEtMois,
  ligneEstimation,
  nombreEntier,
  pastilleJours,
  periodeAffichee,
  plafondMicro,
  presentationDeclaration,
  SOUS_PLAFOND_SERVICES,
  texteCotisationsSociales,
  type Morceau,
  type NiveauTva,
} from './cartes';

type Profil = ProfileRecord;

export function Phrase({ morceaux }: { morceaux: readonly Morceau[] }) {
  return (
    <>
      {morceaux.map((m, i) => (m.gras ? <b key={i}>{m.t}</b> : <span key={i}>{m.t}</span>))}
    </>
  );
}

export function NextDeclarationCard({
  profil,
  recettes,
  activites,
  declarations,
  aujourdhui,
  ouvrir,
}: {
  profil: Profil;
  recettes: readonly RevenueRecord[];
  activites: readonly ActivityRecord[];
  declarations: readonly DeclarationRecord[];
  aujourdhui: Date;
  ouvrir: () => void;
}) {
  const jour = toIsoDate(aujourdhui);
  // The day is the key: a new Date of the same day changes nothing.
  const choix = useMemo(() => periodeAffichee(profil, declarations, recettes, aujourdhui), [profil, declarations, recettes, jour]);
  const { retard, periode } = choix;
  const debut = periode.start.getTime();
  const fin = periode.end.getTime();
  // Only the profile, its revenue, its activities or the period move the estimate.
  const contributions = useMemo(
    () => microContributionsOverPeriod(profil, recettes, activites, { start: periode.start, end: periode.end }),
    [profil, recettes, activites, debut, fin],
  );
  const { echeance, jours, titre, autres } = presentationDeclaration(choix, aujourdhui);
  const enRetard = retard.length > 0;
  return (
    <div className="g-card" style={{ padding: 16 }} data-bloc="prochaine-declaration">
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <Icon name="calendar" size={14} style={{ color: enRetard ? 'var(--g-expense)' : 'var(--g-accent)' }} />
        <h3 className="g-h3" style={{ color: 'var(--g-accent-ink)' }}>
          {titre}
        </h3>
      </div>
      {autres && (
        <div style={{ fontSize: 11.5, marginTop: 6, color: 'var(--g-expense)' }} data-autres-periodes="">
          {autres}
        </div>
      )}
      <div style={{ display: 'flex', alignItems: 'baseline', gap: 8, marginTop: 10 }}>
        <span className="g-display g-tnum" style={{ fontSize: 28, fontWeight: 600 }} data-ca-a-declarer="">
          {pourGrandsChiffres(formatEuro(contributions.ca))}
        </span>
        <span style={{ fontSize: 13, color: 'var(--g-ink-3)' }}>de CA à déclarer</span>
      </div>
      <div style={{ fontSize: 11.5, color: 'var(--g-ink-3)', marginTop: 4 }} data-estimation="">
        <Phrase morceaux={ligneEstimation(contributions)} />
      </div>
      <div style={{ fontSize: 12, color: 'var(--g-ink-3)', marginTop: 12, display: 'flex', alignItems: 'center', gap: 6 }}>
        <Icon name="clock" size={13} />
        <span>
          Échéance le <b>{jourEtMois(echeance)}</b> ·{' '}
          <span data-pastille="" style={{ fontWeight: 600, color: jours < 0 ? 'var(--g-expense)' : 'var(--g-pending)' }}>
            {pastilleJours(jours)}
          </span>
        </span>
      </div>
      <button type="button" className="g-btn g-btn-accent" style={{ width: '100%', marginTop: 12, justifyContent: 'center' }} onClick={ouvrir}>
        <Icon name="check" size={13} /> Préparer la déclaration
      </button>
    </div>
  );
}

export function SocialContributionsCard({ profil, a, ouvrir }: { profil: Profil; a: ActivityProfile; ouvrir: () => void }) {
  void profil;
  const { titre, texte } = texteCotisationsSociales(a);
  return (
    <div className="g-card" style={{ padding: 16 }} data-bloc="cotisations-sociales">
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <Icon name="calendar" size={14} style={{ color: 'var(--g-accent)' }} />
        <h3 className="g-h3" style={{ color: 'var(--g-accent-ink)' }}>
          {titre}
        </h3>
      </div>
      <p style={{ fontSize: 12.5, color: 'var(--g-ink-2)', lineHeight: 1.55, margin: '10px 0 12px' }}>{texte}</p>
      <button type="button" className="g-btn g-btn-accent" style={{ width: '100%', justifyContent: 'center' }} onClick={ouvrir}>
        <Icon name="check" size={13} /> Voir l'estimation
      </button>
    </div>
  );
}

const COULEURS_TVA: Record<NiveauTva, [string, string]> = {
  alerte: ['var(--g-expense-soft)', 'var(--g-expense)'],
  attention: ['var(--g-pending-soft)', 'var(--g-pending)'],
  ok: ['var(--g-revenue-soft)', 'var(--g-revenue)'],
};

export function VatFranchiseBanner(props: {
  profil: Profil;
  recettes: readonly RevenueRecord[];
  activites: readonly ActivityRecord[];
  Y: number;
  totalAnnee: number;
  totalAnneePrecedente: number;
  a: ActivityProfile;
}) {
  const { profil, recettes, activites, Y, totalAnnee, totalAnneePrecedente, a } = props;
  const b = useMemo(
    () => bandeauTva(profil, recettes, activites, Y, totalAnnee, totalAnneePrecedente, a),
    [profil, recettes, activites, Y, totalAnnee, totalAnneePrecedente, a],
  );
  if (!b) return null;
  const [fond, disque] = COULEURS_TVA[b.niveau];
  return (
    <div
      data-bloc="franchise-tva"
      data-niveau={b.niveau}
      style={{ background: fond, padding: '12px 16px', borderRadius: 10, marginBottom: 14, fontSize: 13, lineHeight: 1.5, display: 'flex', gap: 12, alignItems: 'flex-start' }}
    >
      <span style={{ width: 28, height: 28, borderRadius: '50%', background: disque, color: '#fff', display: 'inline-flex', alignItems: 'center', justifyContent: 'center', flex: 'none' }}>
        <Icon name={b.niveau === 'ok' ? 'check' : 'info'} size={14} />
      </span>
      <div style={{ minWidth: 0 }}>
        <Phrase morceaux={b.message} />
      </div>
    </div>
  );
}

export function NetEstimateBanner(props: {
  profil: Profil;
  recettes: readonly RevenueRecord[];
  activites: readonly ActivityRecord[];
  depenses: readonly ExpenseRecord[];
  Y: number;
  a: ActivityProfile;
}) {
  const { profil, recettes, activites, depenses, Y, a } = props;
  const e = useMemo(() => estimationNet(profil, recettes, activites, depenses, Y, a), [profil, recettes, activites, depenses, Y, a]);
  if (!e) return null;
  return (
    <div
      data-bloc="net-estime"
      style={{
        background: 'linear-gradient(135deg, var(--g-revenue-soft), var(--g-surface) 70%)',
        border: '1px solid var(--g-line-soft)',
        borderRadius: 10,
        padding: '14px 18px',
        marginBottom: 14,
        display: 'flex',
        gap: 14,
        alignItems: 'center',
      }}
    >
      <span style={{ width: 38, height: 38, borderRadius: 10, background: 'var(--g-revenue)', color: '#fff', display: 'inline-flex', alignItems: 'center', justifyContent: 'center', flex: 'none' }}>
        <Icon name="euro" size={18} />
      </span>
      <div style={{ minWidth: 0 }}>
        <div style={{ fontSize: 11.5, textTransform: 'uppercase', letterSpacing: '.06em', color: 'var(--g-ink-3)' }}>
          Net estimé en poche · {Y} (CA encaissé depuis le 1ᵉʳ janvier)
        </div>
        <div className="g-display g-tnum" data-net="" style={{ fontSize: 24, fontWeight: 600, color: e.net >= 0 ? 'var(--g-revenue)' : 'var(--g-expense)' }}>
          {pourGrandsChiffres(formatEuro(e.net))}
        </div>
        <div style={{ fontSize: 12.5, color: 'var(--g-ink-2)' }} data-detail-net="">
          soit <b>{e.part} %</b> du CA · cotisations {formatEuro(e.cotisations)} · IR {formatEuro(e.impot)}
          {e.depenses > 0 ? ` · dépenses ${formatEuro(e.depenses)}` : ' · aucune dépense saisie'}
        </div>
        <div style={{ fontSize: 10.5, color: 'var(--g-ink-3)', marginTop: 2 }} data-indication="">
          {e.indication}
        </div>
      </div>
    </div>
  );
}

const ligne: CSSProperties = { display: 'flex', justifyContent: 'space-between', gap: 12, fontSize: 12 };
const valeur: CSSProperties = { fontWeight: 600, fontVariantNumeric: 'tabular-nums' };

export function CeilingCard(props: {
  profil: Profil;
  recettes: readonly RevenueRecord[];
  activites: readonly ActivityRecord[];
  Y: number;
  totalAnnee: number;
  moisEcoules: number;
  a: ActivityProfile;
}) {
  const { profil, recettes, activites, Y, totalAnnee, moisEcoules, a } = props;
  const p = useMemo(
    () => plafondMicro(profil, recettes, activites, Y, totalAnnee, moisEcoules, a),
    [profil, recettes, activites, Y, totalAnnee, moisEcoules, a],
  );
  if (!p) return null;
  return (
    <Card title={`Plafond annuel · ${p.libelle}`} subtitle={`${nombreEntier(p.plafond)} € — micro ${Y}`}>
      <div data-bloc="plafond" style={{ display: 'flex', gap: 18, alignItems: 'center', flexWrap: 'wrap' }}>
        <GaugeArc value={totalAnnee} max={p.plafond} label={`${p.pourcent}%`} sub={`${formatEuro(totalAnnee)} / ${formatEuro(p.plafond)}`} size={170} />
        <div style={{ flex: 1, minWidth: 160, display: 'flex', flexDirection: 'column', gap: 8 }}>
          <div style={ligne}>
            <span style={{ color: 'var(--g-ink-3)' }}>Reste avant plafond</span>
            <span style={valeur}>{formatEuro(p.reste)}</span>
          </div>
          <div style={ligne}>
            <span style={{ color: 'var(--g-ink-3)' }}>Rythme actuel</span>
            <span style={valeur}>{formatEuro(p.rythme)} / mois</span>
          </div>
          <div style={ligne}>
            <span style={{ color: 'var(--g-ink-3)' }}>Projection fin {Y}</span>
            <span style={{ ...valeur, color: p.depasse ? 'var(--g-pending)' : 'var(--g-revenue)' }} data-projection="">
              {formatEuro(p.projection)}
            </span>
          </div>
        </div>
      </div>
      {totalAnnee > 0 && (
        <div
          data-note-plafond=""
          style={{
            display: 'flex',
            gap: 8,
            alignItems: 'center',
            marginTop: 12,
            borderRadius: 8,
            padding: '8px 10px',
            fontSize: 11.5,
            background: p.depasse ? 'var(--g-pending-soft)' : 'var(--g-revenue-soft)',
          }}
        >
          <Icon name="info" size={13} />
          <span>
            {p.depasse
              ? 'Au rythme actuel, vous dépasseriez le plafond. Anticipez un passage en EI au réel.'
              : `Marge confortable. ${formatEuro(p.reste)} avant plafond.`}
          </span>
        </div>
      )}
      {p.services !== null && p.services > 0 && (
        <div style={{ fontSize: 11.5, marginTop: 10, color: p.services > SOUS_PLAFOND_SERVICES ? 'var(--g-expense)' : 'var(--g-ink-3)' }}>
          Dont prestations de services : <b>{formatEuro(p.services)}</b> / {formatEuro(SOUS_PLAFOND_SERVICES)} (sous-plafond des activités mixtes).
        </div>
      )}
    </Card>
  );
}
