// A proposal written by the model, kept only in the shape the proposal page
// draws: members of the wrong kind are dropped rather than shown or stored.
import { estObjet } from './commun';

const texte = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const nombre = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const textes = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : undefined);

function sansVides<T extends Record<string, unknown>>(o: T): T {
  for (const k of Object.keys(o)) if (o[k] === undefined) delete o[k];
  return o;
}

const CHAMPS_TEXTE = ['title', 'client', 'contact', 'date', 'hero_tagline', 'intro', 'conclusion', 'call_to_action'] as const;
const COULEURS = ['background', 'hero_gradient_from', 'hero_gradient_to', 'accent', 'text', 'surface'] as const;

/** The proposal's members of the right kinds, or null when it is not an object. */
export function nettoyerProposition(brut: unknown): Record<string, unknown> | null {
  if (!estObjet(brut)) return null;
  const r: Record<string, unknown> = {};
  for (const k of CHAMPS_TEXTE) r[k] = texte(brut[k]);
  if (Array.isArray(brut.sections)) {
    r.sections = brut.sections.filter(estObjet).map((s) => sansVides({ heading: texte(s.heading), text: texte(s.text), items: textes(s.items) }));
  }
  r.deliverables = textes(brut.deliverables);
  if (estObjet(brut.pricing)) {
    const p = brut.pricing;
    r.pricing = sansVides({
      total: nombre(p.total),
      breakdown: Array.isArray(p.breakdown)
        ? p.breakdown.filter(estObjet).map((b) => sansVides({ label: texte(b.label), amount: nombre(b.amount) }))
        : undefined,
      notes: texte(p.notes),
    });
  }
  if (Array.isArray(brut.images)) {
    r.images = brut.images
      .filter((i) => estObjet(i) && typeof i.url === 'string')
      .map((i) => sansVides({ url: (i as Record<string, unknown>).url, caption: texte((i as Record<string, unknown>).caption) }));
  }
  if (estObjet(brut.theme)) {
    const t = brut.theme;
    r.theme = sansVides(Object.fromEntries(COULEURS.map((c) => [c, texte(t[c])])));
  }
  return sansVides(r);
}
