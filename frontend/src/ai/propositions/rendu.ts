// The standalone page of a proposal: the preview and the exported file.
import { mixColour, resolveTheme, type ProposalData } from '../../domaine/ia/propositions/donnees';

export interface ProfilProposition {
  name?: unknown;
  owner?: unknown;
  siret?: unknown;
}

const POLICES = 'https://fonts.googleapis.com/css2?family=Inter+Tight:wght@500;600;700;800&family=Inter:wght@400;500;600&display=swap';

const MOIS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

export function dateLongueFr(d: Date = new Date()): string {
  return `${d.getDate()} ${MOIS[d.getMonth()]} ${d.getFullYear()}`;
}

export function echapperHtml(v: unknown): string {
  return String(v ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/** An image's address and alternative text inside an attribute. */
export function echapperUrl(v: unknown): string {
  return String(v ?? '')
    .replace(/"/g, '%22')
    .replace(/'/g, '%27')
    .replace(/</g, '%3C')
    .replace(/>/g, '%3E');
}

const MONTANT = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 });
const euros = (n: unknown): string => MONTANT.format(typeof n === 'number' && Number.isFinite(n) ? n : 0) + ' €';

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const present = (v: unknown): v is string => typeof v === 'string' && v !== '';

export function renderProposalHtml(p: ProposalData, profil: ProfilProposition): string {
  const e = echapperHtml;
  const c = resolveTheme(p.theme);
  const T = e(c.text), B = e(c.background), S = e(c.surface), A = e(c.accent), F = e(c.hero_gradient_from), G = e(c.hero_gradient_to);
  const mx = (x: string, hh: string) => mixColour(x, hh);
  const date = present(p.date) ? p.date : dateLongueFr();
  const titre = texte(p.title);
  const client = texte(p.client);
  const nomProfil = texte(profil.name);
  const siret = texte(profil.siret).trim();
  const images = Array.isArray(p.images) ? p.images : [];
  const sections = Array.isArray(p.sections) ? p.sections : [];
  const livrables = Array.isArray(p.deliverables) ? p.deliverables : [];

  const css = `@import url('${POLICES}');
*,*::before,*::after{box-sizing:border-box}
body,.page-root{font-family:Inter,-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,sans-serif;font-size:15px;line-height:1.65;color:${T};background:${B};-webkit-font-smoothing:antialiased}
body{margin:0;padding:0}
.container{max-width:880px;margin:0 auto;background:${B}}
.actions{position:sticky;top:0;z-index:10;background:${T};padding:12px 16px;text-align:right;border-bottom:1px solid ${mx(T, 'aa')}}
.actions button{padding:8px 14px;font-size:12.5px;font-weight:600;border-radius:8px;border:1px solid ${A};background:${A};color:#fff;cursor:pointer}
.hero{position:relative;padding:80px 60px 60px;background:linear-gradient(135deg,${F},${G});color:#fff;overflow:hidden}
.hero::before{content:'';position:absolute;width:600px;height:600px;top:-60%;right:-20%;border-radius:50%;background:radial-gradient(circle,${mx(A, '33')},transparent 70%)}
.hero>*{position:relative}
.meta{font-size:11px;text-transform:uppercase;letter-spacing:0.18em;color:${mx(A, 'cc')};font-weight:600;margin-bottom:16px}
.hero h1{font-family:'Inter Tight',Inter,sans-serif;font-size:44px;font-weight:700;letter-spacing:-0.03em;line-height:1.08;max-width:700px;margin:0 0 16px}
.tagline{font-size:17px;color:rgba(255,255,255,0.7);max-width:600px;margin:0}
.for{display:inline-flex;align-items:center;gap:12px;margin-top:40px;padding:8px 16px 8px 8px;background:rgba(255,255,255,0.08);border-radius:999px;backdrop-filter:blur(8px);font-size:13px}
.avatar{width:32px;height:32px;border-radius:50%;background:${A};color:#fff;font-weight:700;font-size:14px;display:flex;align-items:center;justify-content:center}
.for-label{font-size:11px;text-transform:uppercase;letter-spacing:0.08em;color:rgba(255,255,255,0.5)}
.for-name{font-weight:600}
section{padding:56px 60px}
section h2{font-family:'Inter Tight',Inter,sans-serif;font-size:13px;font-weight:600;text-transform:uppercase;letter-spacing:0.16em;margin:0 0 28px}
.images h2,.sections h2,.deliverables h2{color:${A}}
.intro,.conclusion{background:${B}}
.intro p,.conclusion p{font-size:17px;color:${mx(T, 'cc')};line-height:1.7;max-width:700px;margin:0}
.images{background:${S}}
.image-grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(260px,1fr));gap:16px}
.image-card{border-radius:14px;background:${B};border:1px solid ${mx(T, '15')};overflow:hidden}
.image-card img{display:block;width:100%;height:200px;object-fit:cover}
.caption{padding:12px 14px;font-size:12.5px;color:${mx(T, 'aa')}}
.sections{background:${S}}
.section-item{margin-bottom:32px;padding-bottom:32px;border-bottom:1px solid ${mx(T, '1a')}}
.section-item:last-child{margin-bottom:0;padding-bottom:0;border-bottom:none}
.section-item h3{font-family:'Inter Tight',Inter,sans-serif;font-size:22px;font-weight:600;letter-spacing:-0.022em;color:${T};margin:0 0 12px}
.section-item p,.section-item ul{color:${mx(T, 'cc')}}
.section-item p{margin:0}
.section-item ul{padding-left:18px;margin:8px 0 0}
.section-item li+li{margin-top:6px}
.deliverables{background:${B}}
.deliverable-grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(200px,1fr));gap:14px}
.deliverable{padding:18px;background:${S};border-radius:12px;border:1px solid ${mx(T, '15')};font-size:14px;font-weight:500;color:${T}}
.deliverable::before{content:'✓ ';font-weight:700;color:${A}}
.pricing{background:linear-gradient(135deg,${F},${G});color:#fff}
.pricing h2{color:${mx(A, 'cc')}}
.pricing-card{background:rgba(255,255,255,0.05);border:1px solid rgba(255,255,255,0.12);border-radius:16px;padding:28px;backdrop-filter:blur(12px)}
.total{font-family:'Inter Tight',Inter,sans-serif;font-size:56px;font-weight:700;letter-spacing:-0.035em;line-height:1;color:#fff}
.label{font-size:12px;text-transform:uppercase;color:rgba(255,255,255,0.6);letter-spacing:0.12em;margin-bottom:24px}
.breakdown{margin-top:20px;padding-top:20px;border-top:1px solid rgba(255,255,255,0.15);display:flex;flex-direction:column;gap:10px}
.breakdown-line{display:flex;justify-content:space-between;font-size:14px;color:rgba(255,255,255,0.85)}
.notes{font-size:12px;font-style:italic;color:rgba(255,255,255,0.55);margin-top:16px}
.cta{background:${S};padding:60px;text-align:center;border-top:1px solid ${mx(T, '1a')}}
.cta-text{font-family:'Inter Tight',Inter,sans-serif;font-size:24px;font-weight:600;letter-spacing:-0.018em;color:${T};margin:0 0 24px}
.signature{display:inline-flex;flex-direction:column;align-items:center;gap:4px;padding:16px 32px;background:${A};color:#fff;font-weight:600;font-size:15px;border-radius:12px;box-shadow:0 12px 32px -8px ${mx(A, '99')}}
.signature small{font-size:12px;font-weight:400;opacity:0.85}
footer{padding:28px 60px;background:${T};color:${mx(B, '99')};font-size:11px;display:flex;justify-content:space-between}
@media print{body{background:${S}}.container{max-width:none}.actions{display:none}footer{background:${S};color:${mx(T, '66')};border-top:1px solid ${mx(T, '33')}}section,.hero{break-inside:avoid}}
@media (max-width:640px){.hero{padding:60px 28px 40px}.hero h1{font-size:32px}section{padding:40px 28px}footer{padding:24px 28px;flex-direction:column;gap:8px}}`;

  const corps: string[] = [];
  corps.push('<div class="actions"><button type="button" onclick="window.print()">Imprimer / PDF</button></div>');
  const initiales = e([...client].slice(0, 2).join('').toUpperCase());
  corps.push(
    '<header class="hero">' +
      `<div class="meta">PROPOSITION · ${e(date.toUpperCase())}</div>` +
      `<h1>${e(titre)}</h1>` +
      (present(p.hero_tagline) ? `<p class="tagline">${e(p.hero_tagline)}</p>` : '') +
      `<div class="for"><div class="avatar">${initiales}</div><div><div class="for-label">Pour</div>` +
      `<div class="for-name">${e(client)}${present(p.contact) ? ' · ' + e(p.contact) : ''}</div></div></div>` +
      '</header>',
  );
  if (present(p.intro)) corps.push(`<section class="intro"><p>${e(p.intro)}</p></section>`);
  if (images.length > 0) {
    corps.push(
      '<section class="images"><h2>Aperçu</h2><div class="image-grid">' +
        images
          .map(
            (i) =>
              `<div class="image-card"><img src="${echapperUrl(i.url)}" alt="${echapperUrl(i.caption ?? '')}" loading="lazy">` +
              (present(i.caption) ? `<div class="caption">${e(i.caption)}</div>` : '') +
              '</div>',
          )
          .join('') +
        '</div></section>',
    );
  }
  if (sections.length > 0) {
    corps.push(
      '<section class="sections"><h2>Approche &amp; plan</h2>' +
        sections
          .map((s) => {
            const items = Array.isArray(s.items) ? s.items : [];
            return (
              `<div class="section-item"><h3>${e(s.heading)}</h3>` +
              (present(s.text) ? `<p>${e(s.text)}</p>` : '') +
              (items.length > 0 ? '<ul>' + items.map((it) => `<li>${e(it)}</li>`).join('') + '</ul>' : '') +
              '</div>'
            );
          })
          .join('') +
        '</section>',
    );
  }
  if (livrables.length > 0) {
    corps.push(
      '<section class="deliverables"><h2>Livrables</h2><div class="deliverable-grid">' +
        livrables.map((l) => `<div class="deliverable">${e(l)}</div>`).join('') +
        '</div></section>',
    );
  }
  if (p.pricing && typeof p.pricing === 'object') {
    const lignes = Array.isArray(p.pricing.breakdown) ? p.pricing.breakdown : [];
    corps.push(
      '<section class="pricing"><h2>Budget proposé</h2><div class="pricing-card">' +
        '<div class="label">Total estimé HT</div>' +
        `<div class="total">${e(euros(p.pricing.total))}</div>` +
        (lignes.length > 0
          ? '<div class="breakdown">' +
            lignes.map((l) => `<div class="breakdown-line"><span>${e(l.label)}</span><span>${e(euros(l.amount))}</span></div>`).join('') +
            '</div>'
          : '') +
        (present(p.pricing.notes) ? `<div class="notes">${e(p.pricing.notes)}</div>` : '') +
        '</div></section>',
    );
  }
  if (present(p.conclusion)) corps.push(`<section class="conclusion"><p>${e(p.conclusion)}</p></section>`);
  const proprietaire = texte(profil.owner).trim();
  corps.push(
    '<section class="cta">' +
      `<p class="cta-text">${e(present(p.call_to_action) ? p.call_to_action : 'Prêts à démarrer ?')}</p>` +
      `<div class="signature">${e(nomProfil)}${proprietaire !== '' ? `<small>${e(proprietaire)}</small>` : ''}</div>` +
      '</section>',
  );
  corps.push(
    `<footer><span>${e(nomProfil)} · ${siret !== '' ? 'SIRET ' + e(siret) : ''}</span>` +
      `<span>Document généré par Calvorin · ${e(date)}</span></footer>`,
  );

  return (
    '<!DOCTYPE html>\n<html lang="fr"><head><meta charset="UTF-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    `<title>${e(titre)} — ${e(client)}</title>` +
    `<style>${css}</style></head>` +
    `<body><div class="page-root"><div class="container">${corps.join('')}</div></div></body></html>`
  );
}
