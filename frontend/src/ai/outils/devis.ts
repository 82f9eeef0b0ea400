// Tools on clients, the catalogue and quotes.
import { LONGUEUR_NOM, estEmailValide, validerTexte } from '../../core/format/validation';
import { validerSiret } from '../../core/format/identifiants';
import { addDaysIso, todayIso } from '../../core/format/dates';
import { useArticlesStore, useClientsStore, useQuotesStore, facturesDuDevis } from '../../domaine/ventes/stores';
import type { ClientRecord, LineRecord, QuoteRecord } from '../../domaine/ventes/records';
import { conditionsParDefaut } from '../../domaine/ventes/mentions';
import { activityProfile } from '../../domaine/gestion/statut';
import {
  checkAmount,
  checkIsoDate,
  clientTag,
  duProfil,
  enTexte,
  estDonne,
  estObjet,
  exigerChamps,
  findUnique,
  json,
  normaliseName,
  ok,
  optionalText,
  profilActif,
  refus,
  roundCents,
  type Entree,
} from './commun';
import { lineSummary, normaliseLines } from './lignes';
import { LINE_CATEGORIES } from './catalogue';

const CHAMPS_TEXTE_CLIENT = ['contact', 'email', 'phone', 'address', 'city', 'postal', 'siret', 'notes'] as const;

const clientsDuProfil = (): ClientRecord[] => duProfil(useClientsStore.getState().items);
const collecteTva = (): boolean => activityProfile(profilActif()).collecteTva;

function lignesOuRefus(items: unknown, precedentes: readonly Partial<LineRecord>[]): { lines: LineRecord[]; total_ht: number } {
  const r = normaliseLines(items, precedentes, collecteTva());
  if ('error' in r) refus(r.error);
  return r as { lines: LineRecord[]; total_ht: number };
}

function verifierEmailEtSiret(e: Entree): void {
  const email = optionalText(e.email);
  if (email !== undefined && !estEmailValide(email)) refus(`Adresse e-mail invalide : « ${email} ».`);
  const siret = optionalText(e.siret);
  if (siret !== undefined) {
    const r = validerSiret(siret);
    if (!r.ok) refus(r.reason ?? 'SIRET invalide.');
  }
}

function champsClient(e: Entree): Partial<ClientRecord> {
  const champs: Record<string, unknown> = { name: optionalText(e.name) };
  for (const k of CHAMPS_TEXTE_CLIENT) champs[k] = optionalText(e[k]);
  champs.tag = clientTag(e.tag);
  return champs as Partial<ClientRecord>;
}

// ---- clients

export function listClients(e: Entree): string {
  const q = typeof e.query === 'string' ? e.query.toLowerCase() : '';
  const clients = clientsDuProfil().filter((c) => String(c.name ?? '').toLowerCase().includes(q));
  return json({
    count: clients.length,
    clients: clients.map((c) => ({ id: c.id, name: c.name, contact: c.contact, city: c.city, email: c.email, tag: c.tag })),
  });
}

export function createClient(e: Entree): string {
  exigerChamps(e, ['name']);
  const erreurNom = validerTexte(e.name, 'Le nom du client', LONGUEUR_NOM, { required: true });
  if (erreurNom) refus(erreurNom);
  const nom = optionalText(e.name) ?? '';
  const cle = normaliseName(nom);
  const existant = clientsDuProfil().find((c) => normaliseName(c.name) === cle);
  if (existant) {
    refus(`Un client « ${enTexte(existant.name)} » existe déjà (${existant.code || existant.id}). Utilisez update_client pour le compléter.`);
  }
  verifierEmailEtSiret(e);
  const c = useClientsStore.getState().add(champsClient(e));
  return ok({ client_id: c.id, name: c.name });
}

export function updateClient(e: Entree): string {
  exigerChamps(e, ['client_name']);
  const clients = clientsDuProfil();
  const client = findUnique(clients, (c) => c.name, e.client_name, 'le client');
  const patch: Record<string, unknown> = {};
  if (e.new_name !== undefined && e.new_name !== null) {
    const erreur = validerTexte(e.new_name, 'Le nom du client', LONGUEUR_NOM, { required: true });
    if (erreur) refus(erreur);
    const nom = optionalText(e.new_name) as string;
    const autre = clients.find((c) => c.id !== client.id && normaliseName(c.name) === normaliseName(nom));
    if (autre) refus(`Un autre client s'appelle déjà « ${nom} ».`);
    patch.name = nom;
  }
  verifierEmailEtSiret(e);
  for (const k of CHAMPS_TEXTE_CLIENT) {
    const v = optionalText(e[k]);
    if (v !== undefined) patch[k] = v;
  }
  if (e.tag !== undefined && e.tag !== null) patch.tag = clientTag(e.tag);
  if (Object.keys(patch).length === 0) refus('Aucune modification fournie.');
  useClientsStore.getState().update(client.id, patch as Partial<ClientRecord>);
  return ok({ client: (patch.name as string | undefined) ?? client.name, changes: Object.keys(patch) });
}

export function createClientsBulk(e: Entree): string {
  if (!Array.isArray(e.clients) || e.clients.length === 0) refus('Aucun client fourni.');
  const pris = new Set(clientsDuProfil().map((c) => normaliseName(c.name)));
  const crees: { code: unknown; name: string }[] = [];
  const ignores: { name: string; raison: string }[] = [];
  for (const brut of e.clients as unknown[]) {
    const entree: Entree = estObjet(brut) ? brut : {};
    const nom = optionalText(entree.name);
    if (nom === undefined) {
      ignores.push({ name: entree.name === undefined || entree.name === null ? '' : enTexte(entree.name), raison: 'nom manquant' });
      continue;
    }
    if (nom.length > LONGUEUR_NOM) {
      ignores.push({ name: nom.slice(0, 40), raison: 'nom trop long' });
      continue;
    }
    const cle = normaliseName(nom);
    if (pris.has(cle)) {
      ignores.push({ name: nom, raison: 'existe déjà' });
      continue;
    }
    const email = optionalText(entree.email);
    if (email !== undefined && !estEmailValide(email)) {
      ignores.push({ name: nom, raison: 'e-mail invalide' });
      continue;
    }
    const c = useClientsStore.getState().add(champsClient(entree));
    pris.add(cle);
    crees.push({ code: c.code, name: c.name });
  }
  return json({ ok: crees.length > 0, created_count: crees.length, clients: crees, ignores });
}

// ---- catalogue

export function listCatalog(): string {
  const articles = duProfil(useArticlesStore.getState().items).filter((a) => a.archived !== true);
  return json({
    count: articles.length,
    catalog: articles.map((a) => {
      const prix = Number(a.unit_price);
      return {
        label: a.label,
        ref: a.ref,
        unit_price: prix > 0 ? prix : null,
        unit: typeof a.unit === 'string' && a.unit !== '' ? a.unit : null,
        category: typeof a.category === 'string' && a.category !== '' ? a.category : null,
      };
    }),
  });
}

export function addCatalogItem(e: Entree): string {
  const label = optionalText(e.label);
  if (label === undefined) refus('Libellé requis.');
  const prix = e.unit_price === undefined || e.unit_price === null ? 0 : checkAmount(e.unit_price, 'Le prix unitaire', { allowZero: true });
  // The category is stored as given, not checked; a non-text counts as absent.
  const categorie = optionalText(e.category) ?? 'prestation';
  const unite = optionalText(e.unit);
  const a = useArticlesStore.getState().add({ label, unit_price: prix, ...(unite ? { unit: unite } : {}), category: categorie });
  return ok({ ref: a.ref, label: a.label, unit_price: prix > 0 ? prix : null });
}

// ---- quotes

export function findQuoteByNumber(numero: unknown): QuoteRecord | undefined {
  const n = typeof numero === 'string' ? numero.trim().toLowerCase() : numero == null ? '' : String(numero).trim().toLowerCase();
  if (n === '') return undefined;
  return duProfil(useQuotesStore.getState().items).find((q) => String(q.number ?? '').toLowerCase() === n);
}

export function devisOuRefus(numero: unknown, message = (n: string) => `Devis '${n}' introuvable.`): QuoteRecord {
  const q = findQuoteByNumber(numero);
  if (!q) refus(message(enTexte(numero)));
  return q as QuoteRecord;
}

const lieesDe = (q: QuoteRecord) => facturesDuDevis(q).liees;

const MENTION_293B = /293\s*B/i;
const estCategorie = (v: unknown): boolean => typeof v === 'string' && (LINE_CATEGORIES as readonly string[]).includes(v);

function conditionsVerifiees(texte: string): string {
  if (collecteTva() && MENTION_293B.test(texte)) {
    refus("L'entreprise collecte la TVA : la mention « TVA non applicable, art. 293 B » ne peut pas figurer sur ce devis.");
  }
  return texte;
}

export function listQuotes(e: Entree): string {
  const filtreClient = typeof e.client === 'string' ? e.client.toLowerCase() : '';
  const statut = typeof e.status === 'string' && e.status !== '' ? e.status : undefined;
  const devis = duProfil(useQuotesStore.getState().items).filter(
    (q) => String(q.client ?? '').toLowerCase().includes(filtreClient) && (statut === undefined || q.status === statut),
  );
  return json({
    count: devis.length,
    quotes: devis.map((q) => {
      const f = facturesDuDevis(q);
      const items = Array.isArray(q.items) ? q.items : [];
      return {
        number: q.number,
        client: q.client,
        subject: q.subject,
        status: q.status,
        total_ht: q.total_ht,
        issued_at: q.issued_at,
        valid_until: q.valid_until,
        line_count: items.length,
        items: items.map((l, i) => lineSummary(l, i)),
        factures: f.liees.map((x) => x.number),
        acompte_facture_ht: f.acompteHt,
      };
    }),
  });
}

export function createQuote(e: Entree): string {
  exigerChamps(e, ['client', 'items']);
  const { lines, total_ht } = lignesOuRefus(e.items, []);
  const aujourdhui = todayIso();
  const validite = checkIsoDate(e.valid_until, 'La date de validité');
  if (validite !== undefined && validite < aujourdhui) refus(`La date de validité (${validite}) est déjà passée.`);
  const conditions = conditionsVerifiees(optionalText(e.conditions) ?? conditionsParDefaut(profilActif()));
  const q = useQuotesStore.getState().add({
    client: optionalText(e.client),
    contact: optionalText(e.contact),
    client_address: optionalText(e.client_address),
    subject: optionalText(e.subject) ?? 'Prestation',
    items: lines,
    total_ht,
    conditions,
    notes: optionalText(e.notes),
    status: 'draft',
    issued_at: aujourdhui,
    valid_until: validite ?? addDaysIso(aujourdhui, 30),
  });
  return ok({ quote_number: q.number, quote_id: q.id, total_ht: q.total_ht });
}

const STATUTS_MODIFIABLES = ['draft', 'sent', 'accepted', 'refused'];

export function updateQuote(e: Entree): string {
  const q = devisOuRefus(e.quote_number);
  const patch: Record<string, unknown> = {};
  for (const k of ['client', 'contact', 'client_address', 'subject', 'notes'] as const) {
    const v = optionalText(e[k]);
    if (v !== undefined) patch[k] = v;
  }
  const conditions = optionalText(e.conditions);
  if (conditions !== undefined) patch.conditions = conditionsVerifiees(conditions);
  const validite = checkIsoDate(e.valid_until, 'La date de validité');
  if (validite !== undefined) patch.valid_until = validite;
  if (estDonne(e.status)) {
    const statut = enTexte(e.status);
    if (statut === 'converted') refus('Un devis passe « converti » en émettant sa facture : utilisez convert_quote_to_invoice.');
    if (!STATUTS_MODIFIABLES.includes(statut)) refus(`Statut inconnu (« ${statut} »). Valeurs : draft, sent, accepted, refused.`);
    const liees = lieesDe(q);
    const numeros = liees.map((f) => f.number).join(', ');
    if (q.status === 'converted') {
      refus(`Le devis ${q.number} est facturé (${numeros || 'facture émise'}) : son statut ne change plus. Pour annuler la facture, create_avoir.`);
    }
    if (liees.length > 0 && statut !== 'accepted') refus(`Le devis ${q.number} a déjà des factures (${numeros}) : il reste « accepté ».`);
    patch.status = statut;
  }
  if (e.items !== undefined && e.items !== null) {
    const r = lignesOuRefus(e.items, Array.isArray(q.items) ? q.items : []);
    patch.items = r.lines;
    patch.total_ht = r.total_ht;
  }
  if (Object.keys(patch).length === 0) refus('Aucune modification fournie.');
  useQuotesStore.getState().update(q.id, patch as Partial<QuoteRecord>);
  const apres = useQuotesStore.getState().items.find((x) => x.id === q.id) ?? q;
  return ok({ quote_number: apres.number, changes: Object.keys(patch), status: apres.status, new_total_ht: apres.total_ht });
}

export function updateQuoteLine(e: Entree): string {
  const q = devisOuRefus(e.quote_number);
  const items = Array.isArray(q.items) ? q.items : [];
  const index = typeof e.line_index === 'number' ? e.line_index : typeof e.line_index === 'string' && e.line_index.trim() !== '' ? Number(e.line_index) : NaN;
  if (!Number.isInteger(index) || index < 0 || index >= items.length) {
    refus(`Index ${enTexte(e.line_index)} hors bornes (le devis a ${items.length} ligne(s), index 0 à ${items.length - 1}).`);
  }
  const ancienne = items[index];
  const present = (k: string) => e[k] !== undefined && e[k] !== null;
  const candidate: Record<string, unknown> = {
    label: optionalText(e.label) ?? ancienne.label,
    qty: present('qty') ? e.qty : ancienne.qty,
    unit_price: present('unit_price') ? e.unit_price : ancienne.unit_price,
    // An old category outside the five would refuse the line: the stored one is put back below.
    category: optionalText(e.category) ?? (estCategorie(ancienne.category) ? ancienne.category : undefined),
    unit: ancienne.unit,
  };
  if (present('tva_rate')) candidate.tva_rate = e.tva_rate;
  else if (collecteTva() && ancienne.tva_rate !== undefined) candidate.tva_rate = ancienne.tva_rate;
  const { lines } = lignesOuRefus([candidate], [ancienne]);
  const ligne: LineRecord = { ...lines[0] };
  if (ancienne.ref !== undefined) ligne.ref = ancienne.ref;
  if (ligne.category === undefined && ancienne.category !== undefined) ligne.category = ancienne.category;
  const nouvelles = items.map((l, i) => (i === index ? ligne : l));
  const total = roundCents(
    nouvelles.reduce((s, l) => s + (typeof l.total === 'number' ? l.total : (Number(l.qty) || 0) * (Number(l.unit_price) || 0)), 0),
  );
  useQuotesStore.getState().update(q.id, { items: nouvelles, total_ht: total });
  return ok({ quote_number: q.number, line_index: index, new_line: lineSummary(ligne, index), new_total_ht: total });
}

export function duplicateQuote(e: Entree): string {
  const q = devisOuRefus(e.quote_number);
  const copie = useQuotesStore.getState().dupliquer(q.id);
  if (!copie) refus(`Le devis ${q.number} n'a pas pu être dupliqué.`);
  return ok({ from: q.number, quote_number: copie!.number, status: copie!.status, total_ht: copie!.total_ht });
}

export function deleteQuote(e: Entree): string {
  const q = devisOuRefus(e.quote_number);
  const liees = lieesDe(q);
  if (liees.length > 0) refus(`Le devis ${q.number} a des factures (${liees.map((f) => f.number).join(', ')}) : il ne peut pas être supprimé.`);
  useQuotesStore.getState().remove(q.id);
  return ok({ deleted: q.number });
}

export function setQuoteValidUntil(e: Entree): string {
  const q = devisOuRefus(e.quote_number);
  const validite = checkIsoDate(e.valid_until, 'La date de validité', { required: true }) as string;
  if (typeof q.issued_at === 'string' && validite < q.issued_at.slice(0, 10)) refus('La date de validité ne peut pas précéder la date du devis.');
  useQuotesStore.getState().update(q.id, { valid_until: validite });
  return ok({ quote_number: q.number, new_valid_until: validite });
}
