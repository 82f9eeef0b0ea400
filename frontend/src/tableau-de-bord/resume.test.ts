// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import type { Envoi, Partie } from '../core/storage/bureau';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const CLE = 'calvorin.local_revenue';
const CLE_RESUME = 'calvorin.resume_recettes';
const LONGUE = 65536;

// The core's copy of every value: writes and spans applied in order, and a
// fingerprint of a text (any function of the text alone will do).
function coeur(depart: Record<string, string>) {
  const valeurs = new Map(Object.entries(depart));
  const empreinte = (t: string) => {
    let h = 2166136261;
    for (let i = 0; i < t.length; i++) h = Math.imul(h ^ t.charCodeAt(i), 16777619);
    return `${t.length}-${h >>> 0}`;
  };
  const envoi: Envoi = async (cle, valeur, partie?: Partie) => {
    if (partie) {
      const a = valeurs.get(cle)!;
      valeurs.set(cle, a.slice(0, partie.debut) + partie.texte + a.slice(partie.fin));
      return null;
    }
    const v = valeur();
    if (v === null) valeurs.delete(cle);
    else valeurs.set(cle, v);
    return null;
  };
  return { valeurs, empreinte, envoi };
}

type Coeur = ReturnType<typeof coeur>;

// A start of the page on what the core holds: short values given, long ones
// named with their fingerprints and read on first use.
async function demarrer(c: Coeur, enFond?: (cle: string) => Promise<string>) {
  vi.resetModules();
  const { StockageBureau } = await import('../core/storage/bureau');
  const { definirStockage } = await import('../core/storage/stockage');
  const lues: string[] = [];
  const courtes = [...c.valeurs].filter(([, v]) => v.length < LONGUE);
  const longues = [...c.valeurs].filter(([, v]) => v.length >= LONGUE);
  const bureau = new StockageBureau(
    courtes,
    c.envoi,
    () => {},
    undefined,
    longues.map(([k]) => k),
    (k) => {
      lues.push(k);
      return c.valeurs.get(k)!;
    },
    longues.map(([k, v]) => [k, c.empreinte(v)] as const),
    async (k) => (c.valeurs.has(k) ? c.empreinte(c.valeurs.get(k)!) : null),
    enFond,
  );
  definirStockage(bureau);
  const stores = await import('../domaine/stores');
  const resume = await import('../domaine/gestion/resumeRecettes');
  const { collectionLue } = await import('../core/stores/collection');
  const { definirRegleProfil } = await import('../core/profiles/regleProfil');
  const { activityProfile } = await import('../domaine/gestion/statut');
  const { definirCarteDuMenu } = await import('../core/navigation/Sidebar');
  const { ContributionCard } = await import('./ContributionCard');
  const { Dashboard } = await import('./Dashboard');
  definirRegleProfil(activityProfile);
  definirCarteDuMenu(ContributionCard);
  const dessiner = async () => {
    const hote = document.createElement('div');
    const racine = createRoot(hote);
    await act(async () => racine.render(createElement(MemoryRouter, null, createElement(Dashboard))));
    const html = hote.innerHTML;
    act(() => racine.unmount());
    return html;
  };
  const monter = async () => {
    const hote = document.createElement('div');
    const racine = createRoot(hote);
    await act(async () => racine.render(createElement(MemoryRouter, null, createElement(Dashboard))));
    return { hote, demonter: () => act(() => racine.unmount()) };
  };
  return { bureau, stores, resume, lues, dessiner, monter, recettesLues: () => collectionLue(stores.useRevenueStore) };
}

// Books of several years: two profiles, amounts with cents, two activities.
function livres(): Record<string, string> {
  let x = 11;
  const alea = () => ((x = (x * 48271) % 2147483647) / 2147483647);
  const recettes = Array.from({ length: 3000 }, (_, i) => {
    const annee = 2023 + Math.floor(alea() * 4);
    const mois = 1 + Math.floor(alea() * 12);
    return {
      id: `r-${i}`,
      profile_id: alea() < 0.9 ? 'p-un' : 'p-deux',
      activity_id: alea() < 0.6 ? 'a-conseil' : 'a-ventes',
      amount: Math.round(alea() * 300000) / 100,
      month: `${annee}-${String(mois).padStart(2, '0')}`,
      date: `${annee}-${String(mois).padStart(2, '0')}-10`,
      created_at: '2026-01-01T00:00:00.000Z',
    };
  });
  const profil = (id: string, name: string) => ({ id, name, owner: 'Camille Martin', legal_status: 'micro', tax_activity: 'bnc', regime: 'micro' });
  return {
    'calvorin.profiles': JSON.stringify({ current: 'p-un', all: [profil('p-un', 'Atelier Martin'), profil('p-deux', 'Boutique')] }),
    'calvorin.onboarded': '1',
    'calvorin.activities': JSON.stringify([
      { id: 'a-conseil', profile_id: 'p-un', name: 'Conseil', color: '#3a7', tax_activity_override: 'bnc-liberal' },
      { id: 'a-ventes', profile_id: 'p-un', name: 'Ventes', color: '#a73', tax_activity_override: 'bic-ventes' },
    ]),
    'calvorin.declarations': JSON.stringify([{ id: 'd-1', profile_id: 'p-un', period_key: 'quarterly:2026-T1', ca_declared: 1000, amount_due: 230, declared_at: '2026-04-20' }]),
    [CLE]: JSON.stringify(recettes),
  };
}

describe('the home screen at start, from the stored summary of the revenue', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('draws what the records give, without reading them, until the list changes', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 4, 20, 10));
    const c = coeur(livres());
    expect(c.valeurs.get(CLE)!.length).toBeGreaterThan(LONGUE);

    // A day of use: the list read and taken apart, its summary written.
    let page = await demarrer(c);
    const liste = page.stores.useRevenueStore.getState().items;
    page.bureau.prendreMorceaux((suite) => suite());
    expect(await page.resume.ecrireResume(liste, 'p-un')).toBe('ecrit');
    await page.bureau.ecrituresTerminees();
    expect(c.valeurs.has(CLE_RESUME)).toBe(true);
    const duListe = await page.dessiner();
    expect(duListe).not.toContain('Bienvenue');

    // The next start: the same screen, the records not read.
    page = await demarrer(c);
    const duResume = await page.dessiner();
    expect(page.lues).not.toContain(CLE);
    expect(page.recettesLues()).toBe(false);
    expect(duResume).toBe(duListe);
    // Once the list is read, the screen draws from it: the same again.
    page.stores.useRevenueStore.getState();
    expect(await page.dessiner()).toBe(duListe);

    // Another profile current at start: its figures, from its records.
    const profils = JSON.parse(c.valeurs.get('calvorin.profiles')!) as { current: string };
    c.valeurs.set('calvorin.profiles', JSON.stringify({ ...profils, current: 'p-deux' }));
    page = await demarrer(c);
    const autre = await page.dessiner();
    expect(page.lues).toContain(CLE);
    expect(autre).not.toBe(duListe);
    c.valeurs.set('calvorin.profiles', JSON.stringify(profils));

    // The list changed without its summary (a restore, an import): read, never the stale figures.
    const recettes = JSON.parse(c.valeurs.get(CLE)!) as { amount: number; profile_id: string; month: string }[];
    recettes.unshift({ ...recettes.find((r) => r.profile_id === 'p-un' && r.month === '2026-05')!, amount: 12345.67 });
    c.valeurs.set(CLE, JSON.stringify(recettes));
    page = await demarrer(c);
    const change = await page.dessiner();
    expect(page.lues).toContain(CLE);
    expect(change).not.toBe(duListe);
    const { useRevenueStore } = page.stores;
    page = await demarrer(c);
    page.stores.useRevenueStore.getState();
    expect(await page.dessiner()).toBe(change);
    expect(useRevenueStore).not.toBe(page.stores.useRevenueStore);
  });

  it('is written again some time after the list changes, never for a text the page does not hold', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout'] });
    vi.setSystemTime(new Date(2026, 4, 20, 10));
    const c = coeur(livres());
    const page = await demarrer(c);
    page.resume.tenirResumeRecettes();
    const { useRevenueStore } = page.stores;
    useRevenueStore.getState();
    // Not taken apart yet: the pass waits for it.
    await vi.advanceTimersByTimeAsync(page.resume.DELAI_RESUME);
    expect(c.valeurs.has(CLE_RESUME)).toBe(false);
    page.bureau.prendreMorceaux((suite) => suite());
    await vi.advanceTimersByTimeAsync(page.resume.DELAI_RESUME);
    await page.bureau.ecrituresTerminees();
    const premier = c.valeurs.get(CLE_RESUME)!;
    expect(JSON.parse(premier).source).toBe(c.empreinte(c.valeurs.get(CLE)!));
    // A payment: the summary follows the list's new text.
    useRevenueStore.getState().add({ activity_id: 'a-conseil', amount: 99.99, month: '2026-05' });
    await vi.advanceTimersByTimeAsync(page.resume.DELAI_RESUME);
    await page.bureau.ecrituresTerminees();
    const second = JSON.parse(c.valeurs.get(CLE_RESUME)!);
    expect(second.source).toBe(c.empreinte(c.valeurs.get(CLE)!));
    expect(second.montants[0]).toBe(99.99);
    // A list changed in memory but not stored (a write refused before it left): no summary of it.
    const avant = c.valeurs.get(CLE_RESUME);
    useRevenueStore.setState({ items: useRevenueStore.getState().items.slice(1) });
    await vi.advanceTimersByTimeAsync(page.resume.DELAI_RESUME);
    await page.bureau.ecrituresTerminees();
    expect(c.valeurs.get(CLE_RESUME)).toBe(avant);
  });
});

describe('the home screen’s cards drawn from the long lists', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('wait for each list, read in the background, and never show what empty lists would give', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 4, 20, 10));
    const d = livres();
    const factures = Array.from({ length: 400 }, (_, i) => ({
      id: `iv-${i}`,
      profile_id: 'p-un',
      number: `F-2025-${String(i + 1).padStart(4, '0')}`,
      status: i === 0 ? 'issued' : 'paid',
      client: 'Émilie « L’atelier »',
      date: '2025-06-01',
      due_at: '2025-07-01',
      total_ht: 1200 + i,
      paid_at: i === 0 ? undefined : '2025-06-20',
      created_at: '2025-06-01T00:00:00.000Z',
    }));
    d['calvorin.local_invoices'] = JSON.stringify(factures);
    const c = coeur(d);
    const donner = new Map<string, () => void>();
    const page = await demarrer(c, (cle) => new Promise((fin) => donner.set(cle, () => fin(c.valeurs.get(cle)!))));
    const { hote, demonter } = await page.monter();
    await vi.waitFor(() => expect([...donner.keys()]).toContain('calvorin.local_invoices'));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    // The invoices are still coming: no synchronous read, no card from an empty list.
    expect(page.lues).not.toContain('calvorin.local_invoices');
    expect(hote.querySelector('[data-activite-attente]')).not.toBeNull();
    expect(hote.textContent).not.toContain('Aucune activité encore');
    expect(hote.querySelector('[data-bloc="factures-en-retard"]')).toBeNull();
    await act(async () => {
      donner.get('calvorin.local_invoices')!();
      await new Promise((r) => setTimeout(r, 20));
    });
    await vi.waitFor(() => expect(hote.querySelector('[data-bloc="factures-en-retard"]')).not.toBeNull());
    expect(hote.querySelector('[data-activite-attente]')).toBeNull();
    expect(hote.querySelector('[data-activite-recente]')).not.toBeNull();
    expect(page.lues).not.toContain('calvorin.local_invoices');
    demonter();
  });
});
