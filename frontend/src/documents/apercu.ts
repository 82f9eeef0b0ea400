// Drawing a document's HTML inside the application's own page: the document
// is sanitised and placed in a shadow root so that its styles stay its own.

const ELEMENTS_RETIRES = 'script, iframe, object, embed, base, form';
const ATTRIBUTS_ADRESSE = ['href', 'src', 'xlink:href'];
const SCHEMAS_REFUSES = /^\s*(javascript|vbscript|data:text\/html)/i;

/** Removes what could run or leave the page: scripts, frames, forms, handlers, script addresses. */
export function sanitizePreviewHtml(doc: Document): Document {
  doc.querySelectorAll(ELEMENTS_RETIRES).forEach((el) => el.remove());
  doc.querySelectorAll('*').forEach((el) => {
    for (const attribut of Array.from(el.attributes)) {
      const nom = attribut.name.toLowerCase();
      if (nom.startsWith('on') || (ATTRIBUTS_ADRESSE.includes(nom) && SCHEMAS_REFUSES.test(attribut.value))) {
        el.removeAttribute(attribut.name);
      }
    }
  });
  return doc;
}

// The word alone: "Aperçus" is not the word for preview followed by "s".
const PREFIXE_APERCU = /^\s*aper[cç]u(?=[\s—·:-]|$)(\s+(du|de\s+la|des)(?=[\s—·:-]|$))?(\s*[—·:-])?\s*/i;

/** "Aperçu du devis DEV-1" shows as "devis DEV-1"; a title of nothing else stays whole. */
export function previewTitle(titre: string): string {
  const reste = String(titre ?? '').replace(PREFIXE_APERCU, '').trim();
  return reste === '' ? String(titre ?? '') : reste;
}

// Imports of outside sheets (the document's own font sheet among them): the
// application's page has its fonts already.
const IMPORTS = /@import\s+(url\(\s*(?:"[^"]*"|'[^']*'|[^)]*)\s*\)|"[^"]*"|'[^']*')[^;]*;?/gi;

export interface DocumentPrepare {
  style: string;
  /** The body's nodes, moved as parsed: serialising and parsing again could change what was sanitised. */
  noeuds: Node[];
}

/** The sanitised document's style text and markup. */
export function preparerApercu(html: string): DocumentPrepare {
  const doc = sanitizePreviewHtml(new DOMParser().parseFromString(html, 'text/html'));
  const style = Array.from(doc.querySelectorAll('style'))
    .map((s) => (s.textContent ?? '').replace(IMPORTS, ''))
    .join('\n');
  // The body's own style elements already went into the style text.
  doc.body?.querySelectorAll('style').forEach((s) => s.remove());
  const noeuds = doc.body ? Array.from(doc.body.childNodes) : [doc.createTextNode(html)];
  return { style, noeuds };
}

const feuillesAdoptees = new WeakMap<ShadowRoot, { texte: string; feuille: CSSStyleSheet }>();

/** Draws the document into the sheet's shadow root (or the sheet itself when it cannot have one). */
export function dessinerApercu(feuille: HTMLElement, html: string): ShadowRoot | HTMLElement {
  const { style, noeuds } = preparerApercu(html);
  let racine: ShadowRoot | HTMLElement;
  try {
    racine = feuille.shadowRoot ?? feuille.attachShadow({ mode: 'open' });
  } catch {
    racine = feuille;
  }
  racine.replaceChildren();
  const ombre = typeof ShadowRoot !== 'undefined' && racine instanceof ShadowRoot;
  let adoptee = false;
  if (ombre && 'adoptedStyleSheets' in racine && typeof CSSStyleSheet !== 'undefined') {
    try {
      // A page redrawn on every keystroke keeps its unchanged sheet.
      const deja = feuillesAdoptees.get(racine as ShadowRoot);
      const feuilleStyle = deja && deja.texte === style ? deja.feuille : new CSSStyleSheet();
      if (feuilleStyle !== deja?.feuille) {
        feuilleStyle.replaceSync(style);
        feuillesAdoptees.set(racine as ShadowRoot, { texte: style, feuille: feuilleStyle });
      }
      (racine as ShadowRoot).adoptedStyleSheets = [feuilleStyle];
      adoptee = true;
    } catch {
      adoptee = false;
    }
  }
  if (!adoptee) {
    const el = feuille.ownerDocument.createElement('style');
    el.textContent = style;
    racine.appendChild(el);
  }
  racine.append(...noeuds);
  // A style attribute the engine could not read is given once more as text.
  racine.querySelectorAll<HTMLElement>('[style]').forEach((el) => {
    const texte = el.getAttribute('style') ?? '';
    if (texte.trim() !== '' && el.style.length === 0) el.style.cssText = texte;
  });
  return racine;
}
