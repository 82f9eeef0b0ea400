// What a reporting period must carry to the platform, and the part of it the
// platform does not hold yet. Pure: reads its arguments and today's date.
import type { ProfileRecord } from '../core/profiles/profil';
import type { ClientRecord, InvoiceRecord } from '../domaine/ventes/records';
import { auCentime, natureOperation } from '../domaine/ventes/montants';
import { activityProfile } from '../domaine/gestion/statut';
import { jourLocal, todayIso } from '../core/format/dates';
import {
  CATEGORIES_EREPORTING,
  classerFacture,
  factureDeclarable,
  montantsEncaisses,
  ventilationTva,
  type ClassementFacture,
  type LigneVentilation,
  type MontantEncaisseCalcule,
  type PeriodeEreporting,
} from './ereporting';
import { codeUnite, PAYS_UE } from '../domaine/plateforme/support';

type Profil = Partial<ProfileRecord> | null | undefined;
type Facture = Partial<InvoiceRecord>;
type Objet = Record<string, unknown>;

export interface SousTotalTransaction {
  taux: number;
  ht: number;
  tva: number;
}

export interface TransactionJour {
  date: string;
  categorie: string;
  sousTotaux: SousTotalTransaction[];
  ht: number;
  tva: number;
  factures: string[];
}

export interface PaiementJour {
  date: string;
  sousTotaux: MontantEncaisseCalcule[];
  montant: number;
  factures: string[];
}

export interface FactureInternationale {
  numero: string;
  date: string;
  client: string;
  pays: string;
  ventilation: LigneVentilation[];
  ht: number;
  tva: number;
  payload?: Objet;
  bloquant?: string;
}

export interface PaiementInternational {
  numero: string;
  dateFacture: string;
  datePaiement: string;
  montants: MontantEncaisseCalcule[];
  montant: number;
  payload: Objet;
}

export interface FactureClassee {
  numero: string;
  client: string;
  date: string;
  classement: ClassementFacture;
}

export interface SyntheseEreporting {
  periode: PeriodeEreporting;
  transactions: TransactionJour[];
  paiements: PaiementJour[];
  international: FactureInternationale[];
  paiementsInternationaux: PaiementInternational[];
  b2bFrance: FactureClassee[];
  classees: FactureClassee[];
}

export interface LigneAEnvoyer {
  date: string;
  correction: boolean;
  resume: string;
  payload: Objet;
}

export interface DifferenceInternational {
  factures: LigneAEnvoyer[];
  paiements: LigneAEnvoyer[];
  bloquees: { numero: string; motif: string }[];
  divergentes: { numero: string; motif: string }[];
  dejaTransmises: string[];
}

const texte = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v));
const nombre = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const objet = (v: unknown): Objet => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Objet) : {});
const liste = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** An amount or a rate as the platform reads it: 1234.50, 5.50. */
export const montantTexte = (x: number): string => auCentime(x).toFixed(2);

/** Shortest decimal text of a rate, the key shared by local and platform figures. */
const cleTaux = (x: number): string => String(x === 0 ? 0 : x);

/** A value read from a platform row: "5,5" is 5.5, anything unreadable 0. */
export function nombrePlateforme(v: unknown): number {
  if (typeof v === 'number') return Number.isFinite(v) ? v : 0;
  const n = parseFloat(texte(v).replace(',', '.'));
  return Number.isFinite(n) ? n : 0;
}


/** A stored date as "YYYY-MM-DD" (local day), or "" when unreadable. */
export function jourNormalise(v: unknown): string {
  return jourLocal(texte(v));
}

const dansPeriode = (date: string, periode: PeriodeEreporting) => date !== '' && date >= periode.debut && date <= periode.fin;

function sirenProfil(profil: Profil): string | null {
  const brut = texte(profil?.siren).trim() !== '' ? texte(profil?.siren) : texte(profil?.siret);
  const chiffres = brut.replace(/\D/g, '');
  if (chiffres.length === 9) return chiffres;
  if (chiffres.length === 14) return chiffres.slice(0, 9);
  return null;
}

export function categorieTvaInternationale(collecteTva: boolean, pays: string): { code: string; motif?: string; codeMotif?: string } {
  if (!collecteTva) return { code: 'E', motif: 'TVA non applicable, article 293 B du CGI', codeMotif: 'VATEX-FR-FRANCHISE' };
  if (PAYS_UE.includes(pays)) return { code: 'S' };
  return { code: 'G', motif: "Exportation hors de l'Union européenne — exonération (article 262 I du CGI)", codeMotif: 'VATEX-EU-G' };
}

export function codeExigibilite(nature: string, profil: Profil): string {
  if (nature === 'biens') return '29';
  return activityProfile(profil).collecteTva && profil?.tva_option_debits === true ? '5' : '72';
}

export const BLOCAGES_INTERNATIONAL = Object.freeze({
  siren: 'SIREN de votre entreprise absent ou illisible (Paramètres → Configuration de l\'entreprise).',
  tva:
    "Votre numéro de TVA intracommunautaire est requis pour déclarer une vente à une entreprise étrangère (règle DGFiP G2.33 du flux 10), même en franchise en base. Demandez-le à votre service des impôts (SIE) puis renseignez-le dans Paramètres → Configuration de l'entreprise. Il vous est de toute façon obligatoire pour une prestation à une entreprise de l'Union européenne.",
  numero: 'Numéro de facture de plus de 35 caractères (règle DGFiP G1.05).',
  avoir: "Avoir sans facture d'origine identifiable (numéro et date requis, règle DGFiP G1.32).",
  montant: 'Facture sans montant.',
});

export function payloadFactureInternationale(
  facture: Facture,
  profil: Profil,
  pays: string,
  lignes: readonly LigneVentilation[],
  factures: readonly Facture[],
): { payload: Objet } | { bloquant: string } {
  const siren = sirenProfil(profil);
  if (siren === null) return { bloquant: BLOCAGES_INTERNATIONAL.siren };
  const tvaIntra = texte((profil as Objet | null | undefined)?.tva_intracom).replace(/\s+/g, '').toUpperCase();
  if (tvaIntra === '') return { bloquant: BLOCAGES_INTERNATIONAL.tva };
  const numero = texte(facture.number).trim();
  if (numero.length > 35) return { bloquant: BLOCAGES_INTERNATIONAL.numero };
  const avoir = facture.doc_type === 'avoir';
  let references: Objet[] = [];
  if (avoir) {
    const rectifie = texte(facture.rectifies);
    const origine = rectifie.trim() === '' ? undefined : factures.find((f) => f.profile_id === facture.profile_id && f.number === rectifie);
    const dateOrigine = origine ? jourNormalise(origine.issued_at) : '';
    if (dateOrigine === '') return { bloquant: BLOCAGES_INTERNATIONAL.avoir };
    references = [{ ref_id: rectifie, issue_date: dateOrigine }];
  }
  if (lignes.length === 0) return { bloquant: BLOCAGES_INTERNATIONAL.montant };

  const nature = texte(facture.nature_op) || natureOperation(facture.items, profil ?? {});
  const acompte = !avoir && facture.is_acompte !== true && nombre(facture.acompte_deposit) > 0;
  const processus = (nature === 'biens' ? 'B' : nature === 'mixte' ? 'M' : 'S') + (acompte ? '4' : '1');
  const categorie = categorieTvaInternationale(activityProfile(profil).collecteTva, pays);

  const parTaux = new Map<number, { ht: number; tva: number }>();
  for (const l of lignes) {
    const s = parTaux.get(l.taux) ?? { ht: 0, tva: 0 };
    s.ht += Math.abs(l.ht);
    s.tva += Math.abs(l.tva);
    parTaux.set(l.taux, s);
  }
  let totalHt = 0;
  let totalTva = 0;
  const sousTotaux: Objet[] = [];
  for (const [taux, s] of parTaux) {
    totalHt += auCentime(s.ht);
    totalTva += auCentime(s.tva);
    const cat: Objet = { code: categorie.code, percent: montantTexte(categorie.code === 'S' ? taux : 0) };
    if (categorie.motif !== undefined) {
      cat.exemption_reason = categorie.motif;
      cat.exemption_reason_code = categorie.codeMotif;
    }
    sousTotaux.push({ taxable_amount: montantTexte(s.ht), tax_amount: montantTexte(s.tva), tax_category: cat });
  }

  const payload: Objet = {
    direction: 'out',
    number: numero,
    issue_date: jourNormalise(facture.issued_at),
    type_code: avoir ? '381' : '380',
    currency_code: 'EUR',
  };
  const echeance = avoir ? '' : jourNormalise(facture.due_at);
  if (echeance !== '') payload.due_date = echeance;
  payload.tax_due_date_type_code = codeExigibilite(nature, profil);
  payload.notes = [];
  payload.business_process = { id: processus, type_id: 'urn.cpro.gouv.fr:1p0:ereporting' };
  payload.references = references;
  payload.seller = {
    company_id: siren,
    company_id_scheme_id: '0002',
    country: 'FR',
    tax_registration_id: tvaIntra,
    tax_registration_id_qualifying_id: 'VAT',
  };
  payload.buyer = { country: pays };
  payload.total = { currency_code: 'EUR', tax_exclusive_amount: montantTexte(totalHt), tax_amount: montantTexte(totalTva) };
  payload.tax_subtotals = sousTotaux;
  payload.lines = (Array.isArray(facture.items) ? facture.items : []).map((l) => ({
    product_name: (texte(l.label).trim() === '' ? 'Prestation' : texte(l.label)).slice(0, 200),
    billed_quantity: String(Math.abs(nombre(l.qty))),
    billed_quantity_unit_code: codeUnite(l.unit),
    price: { amount: montantTexte(Math.abs(nombre(l.unit_price))) },
  }));
  return { payload };
}

const parDate = <T>(cle: (x: T) => string) => (a: T, b: T) => (cle(a) < cle(b) ? -1 : cle(a) > cle(b) ? 1 : 0);

export function syntheseEreporting(
  profil: Profil,
  factures: readonly Facture[],
  clients: readonly ClientRecord[] | undefined,
  periode: PeriodeEreporting,
  aujourdhui: string = todayIso(),
): SyntheseEreporting {
  const s: SyntheseEreporting = { periode, transactions: [], paiements: [], international: [], paiementsInternationaux: [], b2bFrance: [], classees: [] };
  const transactions = new Map<string, TransactionJour>();
  const paiements = new Map<string, PaiementJour>();
  const duProfil = factures.filter((f) => f.profile_id === profil?.id);
  // One look-up per invoice instead of a scan of every card: the first card
  // of the profile with that name, as the classification would find it.
  const fiches = new Map<string, ClientRecord>();
  for (const c of clients ?? []) {
    if (c.profile_id !== profil?.id) continue;
    const nom = texte(c.name).trim().toLowerCase();
    if (nom !== '' && !fiches.has(nom)) fiches.set(nom, c);
  }
  const ficheDe = (f: Facture): ClientRecord[] => {
    const c = fiches.get(texte(f.client).trim().toLowerCase());
    return c ? [c] : [];
  };
  for (const f of duProfil) {
    if (!factureDeclarable(f, duProfil)) continue;
    const dateEmission = jourNormalise(f.issued_at);
    const datePaiement = f.status === 'paid' ? jourNormalise(f.paid_at) : '';
    const emise = dansPeriode(dateEmission, periode) && dateEmission <= aujourdhui;
    const payee = dansPeriode(datePaiement, periode) && datePaiement <= aujourdhui;
    if (!emise && !payee) continue;
    const classement = classerFacture(f, profil, clients === undefined ? undefined : ficheDe(f));
    const numero = texte(f.number);
    const item: FactureClassee = { numero, client: texte(f.client), date: dateEmission, classement };
    if (classement.destination === 'b2b_france') {
      if (emise) s.b2bFrance.push(item);
      continue;
    }
    if (emise) s.classees.push(item);
    const pays = classement.pays;
    if (classement.destination === 'b2c') {
      if (emise) {
        for (const r of ventilationTva(f, profil, pays)) {
          const cle = `${dateEmission}|${r.categorie}`;
          let t = transactions.get(cle);
          if (!t) {
            t = { date: dateEmission, categorie: r.categorie, sousTotaux: [], ht: 0, tva: 0, factures: [] };
            transactions.set(cle, t);
          }
          const st = t.sousTotaux.find((x) => x.taux === r.taux);
          if (st) {
            st.ht = auCentime(st.ht + r.ht);
            st.tva = auCentime(st.tva + r.tva);
          } else t.sousTotaux.push({ taux: r.taux, ht: r.ht, tva: r.tva });
          t.ht = auCentime(t.ht + r.ht);
          t.tva = auCentime(t.tva + r.tva);
          if (!t.factures.includes(numero)) t.factures.push(numero);
        }
      }
      if (payee) {
        const montants = montantsEncaisses(f, profil, pays);
        if (montants !== null) {
          let p = paiements.get(datePaiement);
          if (!p) {
            p = { date: datePaiement, sousTotaux: [], montant: 0, factures: [] };
            paiements.set(datePaiement, p);
          }
          for (const m of montants) {
            const st = p.sousTotaux.find((x) => x.taux === m.taux);
            if (st) st.montant = auCentime(st.montant + m.montant);
            else p.sousTotaux.push({ ...m });
            p.montant = auCentime(p.montant + m.montant);
          }
          p.factures.push(numero);
        }
      }
      continue;
    }
    if (emise) {
      const lignes = ventilationTva(f, profil, pays);
      const ht = auCentime(lignes.reduce((x, l) => x + l.ht, 0));
      const tva = auCentime(lignes.reduce((x, l) => x + l.tva, 0));
      s.international.push({ numero, date: dateEmission, client: texte(f.client), pays, ventilation: lignes, ht, tva, ...payloadFactureInternationale(f, profil, pays, lignes, factures) });
    }
    if (payee) {
      const montants = montantsEncaisses(f, profil, pays);
      if (montants !== null) {
        s.paiementsInternationaux.push({
          numero,
          dateFacture: dateEmission,
          datePaiement,
          montants,
          montant: auCentime(montants.reduce((x, m) => x + m.montant, 0)),
          payload: {
            invoice_number: numero.trim(),
            issue_date: dateEmission,
            payment_date: datePaiement,
            subtotals: montants.map((m) => ({ tax_percent: montantTexte(m.taux), amount: montantTexte(m.montant), currency_code: 'EUR' })),
          },
        });
      }
    }
  }
  s.transactions = [...transactions.values()].sort(parDate((t) => t.date));
  s.paiements = [...paiements.values()].sort(parDate((p) => p.date));
  s.international.sort(parDate((i) => i.date));
  s.paiementsInternationaux.sort(parDate((p) => p.datePaiement));
  return s;
}

const negligeable = (x: number) => Math.abs(x) < 0.005;
// A cent apart counts as a difference; the float noise of sums does not.
const ecartSensible = (a: number, b: number) => Math.abs(a - b) >= 0.01 - 1e-9;

export function differenceTransactions(
  transactions: readonly TransactionJour[],
  lignesPlateforme: readonly unknown[],
  periode: PeriodeEreporting,
): LigneAEnvoyer[] {
  const sommes = new Map<string, { date: string; categorie: string; taux: number; ht: number; tva: number }>();
  const ajouter = (date: string, categorie: string, taux: number, ht: number, tva: number) => {
    const cle = `${date}|${categorie}|${cleTaux(taux)}`;
    const s = sommes.get(cle) ?? { date, categorie, taux, ht: 0, tva: 0 };
    s.ht += ht;
    s.tva += tva;
    sommes.set(cle, s);
  };
  for (const t of transactions) for (const st of t.sousTotaux) ajouter(t.date, t.categorie, st.taux, st.ht, st.tva);
  const detenus = new Set<string>();
  for (const brut of lignesPlateforme) {
    const r = objet(brut);
    if ('role_code' in r && r.role_code !== null && r.role_code !== undefined && r.role_code !== 'SE') continue;
    const date = texte(r.date);
    if (!dansPeriode(date, periode)) continue;
    const categorie = texte(r.category_code);
    detenus.add(`${date}|${categorie}`);
    for (const e of liste(r.tax_subtotals)) {
      const o = objet(e);
      ajouter(date, categorie, nombrePlateforme(o.tax_percent), -nombrePlateforme(o.taxable_amount), -nombrePlateforme(o.tax_total));
    }
  }
  const groupes = new Map<string, { date: string; categorie: string; sousTotaux: SousTotalTransaction[] }>();
  for (const s of sommes.values()) {
    if (negligeable(s.ht) && negligeable(s.tva)) continue;
    const cle = `${s.date}|${s.categorie}`;
    const g = groupes.get(cle) ?? { date: s.date, categorie: s.categorie, sousTotaux: [] };
    g.sousTotaux.push({ taux: s.taux, ht: auCentime(s.ht), tva: auCentime(s.tva) });
    groupes.set(cle, g);
  }
  return [...groupes.values()].sort(parDate((g) => g.date)).map((g) => {
    const ht = auCentime(g.sousTotaux.reduce((x, st) => x + st.ht, 0));
    const tva = auCentime(g.sousTotaux.reduce((x, st) => x + st.tva, 0));
    const libelle = Object.prototype.hasOwnProperty.call(CATEGORIES_EREPORTING, g.categorie) ? CATEGORIES_EREPORTING[g.categorie] : g.categorie;
    return {
      date: g.date,
      correction: detenus.has(`${g.date}|${g.categorie}`) && (ht < 0 || tva < 0),
      resume: `${g.date} · ${libelle} · ${ht.toFixed(2)} € HT`,
      payload: {
        date: g.date,
        currency: 'EUR',
        category_code: g.categorie,
        role_code: 'SE',
        tax_exclusive_amount: montantTexte(ht),
        tax_total: montantTexte(tva),
        tax_subtotals: g.sousTotaux.map((st) => ({ tax_percent: montantTexte(st.taux), taxable_amount: montantTexte(st.ht), tax_total: montantTexte(st.tva) })),
      },
    };
  });
}

export function differencePaiements(
  paiements: readonly PaiementJour[],
  lignesPlateforme: readonly unknown[],
  periode: PeriodeEreporting,
): LigneAEnvoyer[] {
  const sommes = new Map<string, { date: string; taux: number; montant: number }>();
  const ajouter = (date: string, taux: number, montant: number) => {
    const cle = `${date}|${cleTaux(taux)}`;
    const s = sommes.get(cle) ?? { date, taux, montant: 0 };
    s.montant += montant;
    sommes.set(cle, s);
  };
  for (const p of paiements) for (const st of p.sousTotaux) ajouter(p.date, st.taux, st.montant);
  const detenus = new Set<string>();
  for (const brut of lignesPlateforme) {
    const r = objet(brut);
    const date = texte(r.date);
    if (!dansPeriode(date, periode)) continue;
    detenus.add(date);
    for (const e of liste(r.subtotals)) {
      const o = objet(e);
      ajouter(date, nombrePlateforme(o.tax_percent), -nombrePlateforme(o.amount));
    }
  }
  const groupes = new Map<string, MontantEncaisseCalcule[]>();
  for (const s of sommes.values()) {
    if (negligeable(s.montant)) continue;
    const g = groupes.get(s.date) ?? [];
    g.push({ taux: s.taux, montant: auCentime(s.montant) });
    groupes.set(s.date, g);
  }
  return [...groupes.entries()].sort(parDate(([d]) => d)).map(([date, sousTotaux]) => {
    const total = auCentime(sousTotaux.reduce((x, st) => x + st.montant, 0));
    return {
      date,
      correction: detenus.has(date) && total < 0,
      resume: `${date} · encaissé ${total.toFixed(2)} €`,
      payload: {
        date,
        subtotals: sousTotaux.map((st) => ({ amount: montantTexte(st.montant), currency_code: 'EUR', tax_percent: montantTexte(st.taux), category_code: 'TPS1' })),
      },
    };
  });
}

export function differenceInternational(
  international: readonly FactureInternationale[],
  paiementsInternationaux: readonly PaiementInternational[],
  lignesFactures: readonly unknown[],
  lignesPaiements: readonly unknown[],
): DifferenceInternational {
  const d: DifferenceInternational = { factures: [], paiements: [], bloquees: [], divergentes: [], dejaTransmises: [] };
  const detenues = new Map<string, Objet>();
  for (const brut of lignesFactures) {
    const r = objet(brut);
    if (r.direction !== undefined && r.direction !== null && r.direction !== 'out') continue;
    detenues.set(texte(r.number).trim(), r);
  }
  for (const f of international) {
    const numero = f.numero.trim();
    const local = Math.abs(f.ht);
    const r = detenues.get(numero);
    if (r) {
      const plateforme = nombrePlateforme(objet(r.total).tax_exclusive_amount);
      if (ecartSensible(plateforme, local)) {
        d.divergentes.push({
          numero: f.numero,
          motif: `déclarée pour ${plateforme.toFixed(2)} € HT, ${local.toFixed(2)} € HT aujourd'hui dans Calvorin — corrigez par un avoir`,
        });
      } else d.dejaTransmises.push(f.numero);
      continue;
    }
    if (!f.payload) {
      d.bloquees.push({ numero: f.numero, motif: f.bloquant ?? 'données incomplètes' });
      continue;
    }
    const avoir = f.payload.type_code === '381';
    d.factures.push({
      date: f.date,
      correction: avoir,
      resume: `${f.numero} · ${f.date} · ${f.client} (${f.pays}) · ${local.toFixed(2)} € HT` + (avoir ? ' · avoir' : ''),
      payload: f.payload,
    });
  }
  const encaisses = new Map<string, number>();
  for (const brut of lignesPaiements) {
    const r = objet(brut);
    const cle = `${texte(r.invoice_number).trim()}|${texte(r.payment_date)}`;
    let somme = encaisses.get(cle) ?? 0;
    for (const e of liste(r.subtotals)) somme += nombrePlateforme(objet(e).amount);
    encaisses.set(cle, somme);
  }
  for (const p of paiementsInternationaux) {
    const cle = `${p.numero.trim()}|${p.datePaiement}`;
    const detenu = encaisses.get(cle);
    if (detenu !== undefined) {
      if (ecartSensible(detenu, p.montant)) {
        d.divergentes.push({
          numero: p.numero,
          motif: `encaissement du ${p.datePaiement} déclaré pour ${auCentime(detenu).toFixed(2)} €, ${p.montant.toFixed(2)} € dans Calvorin`,
        });
      }
      continue;
    }
    d.paiements.push({ date: p.datePaiement, correction: false, resume: `${p.numero} · encaissé le ${p.datePaiement} · ${p.montant.toFixed(2)} €`, payload: p.payload });
  }
  return d;
}
