import { describe, expect, it } from 'vitest';
import { badgeReseau, detailTaux, montantEuros, motifCompact, texteEtatEncaissement } from './affichage';
import { resumeStatutFacture } from '../domaine/plateforme/statuts';

const facture = { id: 'i1', profile_id: 'p', pa_sent_id: 7 };
const suivi = (evenements: object[]) => ({ 'p:7': { profile_id: 'p', pa_id: 7, evenements } }) as never;

describe('network badge', () => {
  it('nothing without tracking number; "Déposée" before the first event', () => {
    expect(badgeReseau({ id: 'i1', profile_id: 'p', pa_sent_id: null }, { factures: {}, file: [] })).toBeNull();
    const b = badgeReseau(facture, { factures: {}, file: [] })!;
    expect(b).toMatchObject({ ton: 'info', libelle: 'Déposée', enAttente: false });
    expect(b.infobulle).toBe('Réseau : Déposée\nDéposée sur la plateforme — en attente du premier accusé.\nSuivi n° 7');
  });

  it('tooltip lines: reason, administration alert, pending payment; an ignored item is not pending', () => {
    const factures = suivi([
      { id: 1, code: 'ppf:f1-rejected', date: '' },
      { id: 2, code: 'fr:210', date: '', motif_code: 'DOUBLON' },
    ]);
    const item = (etat: string) => ({ invoice_id: 'i1', etat }) as never;
    const b = badgeReseau(facture, { factures, file: [item('attente')] })!;
    expect(b.infobulle.split('\n')).toEqual([
      'Réseau : Refusée par le client',
      "Votre client l'a refusée. Elle n'est pas due en l'état : émettez une facture corrigée (et un avoir si besoin).",
      'Motif : facture en double (DOUBLON)',
      "⚠ L'administration a signalé une erreur sur un flux de cette facture.",
      'Statut « Encaissée » en attente de transmission (voir Facturation électronique).',
      'Suivi n° 7',
    ]);
    expect(badgeReseau(facture, { factures, file: [item('ignore')] })!.enAttente).toBe(false);
  });

  it('the compact reason shows for errors only, cut at 70 characters', () => {
    const long = 'x'.repeat(80);
    expect(motifCompact(resumeStatutFacture([{ id: 1, code: 'fr:213', date: '', motif: long }]))).toBe(`${'x'.repeat(70)}…`);
    expect(motifCompact(resumeStatutFacture([{ id: 1, code: 'fr:207', date: '', motif: 'court' }]))).toBeNull();
    expect(motifCompact(resumeStatutFacture([{ id: 1, code: 'fr:213', date: '', motif: 'court' }]))).toBe('court');
  });

  it('amounts in euros, two decimals, French grouping', () => {
    expect(montantEuros(1234.5)).toBe('1\u00a0234,50 €');
  });
});

describe('payments to declare', () => {
  const item = (plus: object) =>
    ({ etat: 'attente', tentatives: 0, confirmation_requise: false, prevu_le: '2027-10-01T10:10:00Z', montants: [{ taux: '20.00', montant: '120.00' }], ...plus }) as never;
  it.each([
    [{ etat: 'envoi', confirmation_requise: true }, 'Transmission en cours…'],
    [{ etat: 'bloque', tentatives: 8 }, 'Échec après 8 essais : erreur inconnue'],
    [{ etat: 'bloque', tentatives: 9, derniere_erreur: 'HTTP 500' }, 'Échec après 9 essais : HTTP 500'],
    [{ confirmation_requise: true, tentatives: 2 }, 'En attente de votre accord'],
  ])('%j', (plus, attendu) => expect(texteEtatEncaissement(item(plus))).toBe(attendu));

  it('retry and planned times, and the rates shown only when there are several', () => {
    expect(texteEtatEncaissement(item({ tentatives: 1, prochain_essai: '2027-10-01T10:12:00Z', derniere_erreur: 'x' }))).toMatch(/^Nouvel essai 1 oct\., \d\d:12 — x$/);
    expect(texteEtatEncaissement(item({}))).toMatch(/^Part automatiquement 1 oct\., \d\d:10$/);
    expect(detailTaux(item({}))).toBe('');
    expect(detailTaux(item({ montants: [{ taux: '20.00', montant: '100.00' }, { taux: '5.50', montant: '50.00' }] }))).toBe(' · 100,00 € à 20 %, 50,00 € à 5.5 %');
  });
});
