// A commercial proposal's data, and the check that whatever the model sends
// back becomes such data before it reaches an editor or a store.
import { parseMontant } from '../../../core/format/validation';

export interface ProposalSection {
  heading?: string;
  text?: string;
  items?: string[];
}

export interface ProposalPricing {
  total?: number;
  breakdown?: { label?: string; amount?: number }[];
  notes?: string;
}

export interface ProposalTheme {
  background?: string;
  hero_gradient_from?: string;
  hero_gradient_to?: string;
  accent?: string;
  text?: string;
  surface?: string;
}

export interface ProposalImage {
  url: string;
  caption?: string;
}

export interface ProposalData {
  title?: string;
  client?: string;
  contact?: string;
  date?: string;
  hero_tagline?: string;
  intro?: string;
  sections?: ProposalSection[];
  deliverables?: string[];
  pricing?: ProposalPricing;
  conclusion?: string;
  call_to_action?: string;
  images?: ProposalImage[];
  theme?: ProposalTheme;
}

export const JSON_INEXPLOITABLE = "L'IA n'a pas renvoyé un JSON exploitable. Réessayez, ou reformulez votre demande.";

export const CLES_THEME = ['background', 'hero_gradient_from', 'hero_gradient_to', 'accent', 'text', 'surface'] as const;

const TEXTES = ['title', 'client', 'contact', 'date', 'hero_tagline', 'intro', 'conclusion', 'call_to_action'] as const;

const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const texte = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const montant = (v: unknown): number | undefined => {
  if (typeof v !== 'number' && typeof v !== 'string') return undefined;
  return parseMontant(v);
};
const textes = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : undefined);

function avec<T extends object>(o: T, cle: string, v: unknown): void {
  if (v !== undefined) (o as Record<string, unknown>)[cle] = v;
}

/**
 * The proposal in a model's reply: an object, members of the wrong kind
 * dropped; anything else is refused with the extraction's sentence.
 */
export function propositionDuModele(valeur: unknown): ProposalData {
  if (!estObjet(valeur)) throw new Error(JSON_INEXPLOITABLE);
  const p: ProposalData = {};
  for (const c of TEXTES) avec(p, c, texte(valeur[c]));
  if (Array.isArray(valeur.sections)) {
    p.sections = valeur.sections.filter(estObjet).map((s) => {
      const section: ProposalSection = {};
      avec(section, 'heading', texte(s.heading));
      avec(section, 'text', texte(s.text));
      avec(section, 'items', textes(s.items));
      return section;
    });
  }
  avec(p, 'deliverables', textes(valeur.deliverables));
  if (estObjet(valeur.pricing)) {
    const v = valeur.pricing;
    const pricing: ProposalPricing = {};
    avec(pricing, 'total', montant(v.total));
    if (Array.isArray(v.breakdown)) {
      pricing.breakdown = v.breakdown.filter(estObjet).map((l) => {
        const ligne: { label?: string; amount?: number } = {};
        avec(ligne, 'label', texte(l.label));
        avec(ligne, 'amount', montant(l.amount));
        return ligne;
      });
    }
    avec(pricing, 'notes', texte(v.notes));
    p.pricing = pricing;
  }
  if (Array.isArray(valeur.images)) {
    p.images = valeur.images
      .filter((i): i is Record<string, unknown> => estObjet(i) && typeof i.url === 'string')
      .map((i) => (typeof i.caption === 'string' ? { url: i.url as string, caption: i.caption } : { url: i.url as string }));
  }
  if (estObjet(valeur.theme)) {
    const theme: ProposalTheme = {};
    for (const c of CLES_THEME) avec(theme, c, texte((valeur.theme as Record<string, unknown>)[c]));
    p.theme = theme;
  }
  return p;
}

/** A stored proposal read back (older or hand-edited records): the same check, an unreadable one empty. */
export function propositionStockee(valeur: unknown): ProposalData {
  try {
    return propositionDuModele(valeur);
  } catch {
    return {};
  }
}

export interface ProposalThemePreset {
  key: string;
  label: string;
  theme: Required<ProposalTheme>;
}

const preset = (key: string, label: string, c: string[]): ProposalThemePreset => ({
  key,
  label,
  theme: { background: c[0], hero_gradient_from: c[1], hero_gradient_to: c[2], accent: c[3], text: c[4], surface: c[5] },
});

export const PROPOSAL_THEMES: readonly ProposalThemePreset[] = [
  preset('emerald', 'Émeraude (par défaut)', ['#FAFAF9', 'oklch(0.30 0.08 175)', 'oklch(0.20 0.06 165)', 'oklch(0.55 0.10 165)', '#1A1A17', '#fff']),
  preset('midnight', 'Midnight (sombre)', ['#0C0C0A', '#1a1a2e', '#0c0c0a', '#7B9EE6', '#F2F0EA', '#161613']),
  preset('cream', 'Cream (clair chaud)', ['#FAF7F2', '#C9A87C', '#8B6B47', '#A8754E', '#2A2520', '#fff']),
  preset('ocean', 'Ocean', ['#F4F8FB', '#1E3A5F', '#0F1F33', '#3B7EC9', '#0F1F33', '#fff']),
  preset('sunset', 'Sunset', ['#FFF8F3', '#C24D2C', '#6B2A1E', '#D86A3F', '#2A1410', '#fff']),
  preset('ink', 'Ink (minimal noir & blanc)', ['#FAFAFA', '#1a1a1a', '#000000', '#1a1a1a', '#1a1a1a', '#fff']),
];

/** The six colours: the theme's where given and not empty, else the emerald preset's. */
export function resolveTheme(theme: ProposalTheme | null | undefined): Required<ProposalTheme> {
  const base = PROPOSAL_THEMES[0].theme;
  const r = { ...base };
  if (theme && typeof theme === 'object') {
    for (const c of CLES_THEME) {
      const v = theme[c];
      if (typeof v === 'string' && v !== '') r[c] = v;
    }
  }
  return r;
}

/** The colour at hh/255 opacity, written as a colour mix. */
export function mixColour(couleur: string, hh: string): string {
  const p = Math.round((parseInt(hh, 16) / 255) * 100);
  return `color-mix(in srgb, ${couleur} ${p}%, transparent)`;
}

/** "proposition-<slug>-<date>.html": accents dropped, other runs as "-", 40 characters at most. */
export function slugProposition(titre: string): string {
  const s = titre
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 40);
  return s === '' ? 'sans-titre' : s;
}

export const nomFichierProposition = (titre: string | undefined, jourIso: string): string =>
  `proposition-${slugProposition(titre ?? '')}-${jourIso}.html`;
