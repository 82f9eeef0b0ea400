// Display helpers of the tracking views, and what the badge of an invoice says.
import { evenementsFacture, resumeStatutFacture, type EncaissementEnFile, type ResumeStatut, type TonStatut } from '../domaine/plateforme/statuts';
import type { PaStatuts } from '../domaine/plateforme/stores';
import { formatDecimales } from '../core/format/format';

const JOUR_COURT = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short', year: 'numeric' });
const JOUR_HEURE = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });

const lire = (v: string | null | undefined): Date | null => {
  if (typeof v !== 'string' || v === '') return null;
  const d = new Date(/^\d{4}-\d\d-\d\d$/.test(v) ? `${v}T00:00:00` : v);
  return Number.isNaN(d.getTime()) ? null : d;
};

export const dateCourte = (v: string | null | undefined): string => {
  const d = lire(v);
  return d ? JOUR_COURT.format(d) : '—';
};

export const dateHeureCourte = (v: string | null | undefined): string => {
  const d = lire(v);
  return d ? JOUR_HEURE.format(d) : '';
};

// Narrow no-break spaces of the French grouping read as plain ones in tests and mail.
export const montantEuros = (n: number): string => `${formatDecimales(n).replace(/\u202f/g, '\u00a0')} €`;

export const CLASSES_TON: Readonly<Record<TonStatut, string>> = Object.freeze({
  ok: 'g-badge g-rev',
  info: 'g-badge g-info',
  attention: 'g-badge g-pen',
  erreur: 'g-badge g-exp',
});

export interface BadgeReseau {
  statut: ResumeStatut | undefined;
  ton: TonStatut;
  libelle: string;
  enAttente: boolean;
  infobulle: string;
}

/** Nothing for an invoice without tracking number. */
export function badgeReseau(
  facture: { id: string; profile_id?: string; pa_sent_id?: number | string | null },
  etat: Pick<PaStatuts, 'factures' | 'file'>,
): BadgeReseau | null {
  if (facture.pa_sent_id === undefined || facture.pa_sent_id === null || facture.pa_sent_id === '') return null;
  const statut = resumeStatutFacture(evenementsFacture(etat.factures, facture.profile_id ?? '', facture.pa_sent_id));
  const ton = statut?.def.ton ?? 'info';
  const libelle = statut?.def.libelle ?? 'Déposée';
  const enAttente = etat.file.some((i) => i.invoice_id === facture.id && i.etat !== 'ignore');
  const quand = statut?.date ? dateHeureCourte(statut.date) : '';
  const lignes = [
    `Réseau : ${libelle}` + (quand ? ` (${quand})` : ''),
    statut?.def.aide ?? 'Déposée sur la plateforme — en attente du premier accusé.',
    statut?.motif ? `Motif : ${statut.motif}` : '',
    statut?.alerteAdministration ? "⚠ L'administration a signalé une erreur sur un flux de cette facture." : '',
    enAttente ? 'Statut « Encaissée » en attente de transmission (voir Facturation électronique).' : '',
    `Suivi n° ${facture.pa_sent_id}`,
  ];
  return { statut, ton, libelle, enAttente, infobulle: lignes.filter((l) => l !== '').join('\n') };
}

/** The compact badge's reason: errors only, at most 70 characters. */
export function motifCompact(statut: ResumeStatut | undefined): string | null {
  if (!statut?.motif || statut.def.ton !== 'erreur') return null;
  return statut.motif.length > 70 ? `${statut.motif.slice(0, 70)}…` : statut.motif;
}

/** The state line of a payment to declare. */
export function texteEtatEncaissement(i: EncaissementEnFile): string {
  if (i.etat === 'envoi') return 'Transmission en cours…';
  if (i.etat === 'bloque') return `Échec après ${i.tentatives} essais : ${i.derniere_erreur || 'erreur inconnue'}`;
  if (i.confirmation_requise) return 'En attente de votre accord';
  if (i.tentatives > 0) return `Nouvel essai ${dateHeureCourte(i.prochain_essai)} — ${i.derniere_erreur ?? ''}`;
  return `Part automatiquement ${dateHeureCourte(i.prevu_le)}`;
}

/** " · 100,00 € à 20 %, 50,00 € à 5.5 %" for several rates, nothing for one. */
export function detailTaux(i: Pick<EncaissementEnFile, 'montants'>): string {
  if (i.montants.length <= 1) return '';
  return ' · ' + i.montants.map((m) => `${montantEuros(Number(m.montant))} à ${String(Number(m.taux))} %`).join(', ');
}
