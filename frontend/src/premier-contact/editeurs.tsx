// The hand editors of an open proposal: colours, images and content.
import { useState } from 'react';
import { Icon } from '../core/components/Icon';
import { parseMontant } from '../core/format/validation';
import { PROPOSAL_THEMES, type ProposalData, type ProposalTheme } from '../domaine/ia/propositions/donnees';

export interface EditeurProps {
  proposal: ProposalData;
  onChange: (p: ProposalData) => void;
}

const CHAMPS_COULEUR: readonly [keyof ProposalTheme, string][] = [
  ['accent', 'Accent'],
  ['background', 'Fond'],
  ['surface', 'Surface'],
  ['text', 'Texte'],
  ['hero_gradient_from', 'Hero (haut)'],
  ['hero_gradient_to', 'Hero (bas)'],
];

export function ProposalThemeEditor({ proposal, onChange }: EditeurProps) {
  const theme = proposal.theme ?? {};
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
      <div className="g-field-label">Presets</div>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 6 }}>
        {PROPOSAL_THEMES.map((t) => (
          <button key={t.key} type="button" className="g-btn" data-preset={t.key} style={{ justifyContent: 'flex-start', gap: 6 }} onClick={() => onChange({ ...proposal, theme: { ...t.theme } })}>
            <span style={{ width: 12, height: 12, borderRadius: 3, background: `linear-gradient(135deg, ${t.theme.hero_gradient_from}, ${t.theme.hero_gradient_to})` }} />
            <span style={{ width: 12, height: 12, borderRadius: 3, background: t.theme.accent }} />
            {t.label}
          </button>
        ))}
      </div>
      <details>
        <summary style={{ cursor: 'pointer', fontSize: 12.5 }}>Couleurs personnalisées (avancé)</summary>
        <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 8, marginTop: 8 }}>
          {CHAMPS_COULEUR.map(([cle, libelle]) => (
            <label key={cle} className="g-field-label">
              {libelle}
              <input
                className="g-input"
                style={{ fontFamily: 'monospace' }}
                placeholder="#1a1a1a"
                value={theme[cle] ?? ''}
                onChange={(e) => onChange({ ...proposal, theme: { ...theme, [cle]: e.target.value } })}
              />
            </label>
          ))}
        </div>
      </details>
    </div>
  );
}

function Vignette({ url }: { url: string }) {
  const [echec, setEchec] = useState(false);
  return (
    <img
      src={url}
      alt=""
      onError={() => setEchec(true)}
      style={{ width: 60, height: 60, objectFit: 'cover', borderRadius: 6, flex: 'none', opacity: echec ? 0.3 : 1, background: 'var(--g-line-soft)' }}
    />
  );
}

export function ProposalImagesEditor({ proposal, onChange }: EditeurProps) {
  const images = proposal.images ?? [];
  const [adresse, setAdresse] = useState('');
  const [legende, setLegende] = useState('');
  const remplacer = (liste: typeof images) => onChange({ ...proposal, images: liste });
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
      {images.map((img, i) => (
        <div key={i} data-image-proposition="" style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
          <Vignette url={img.url} />
          <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 4 }}>
            <div style={{ fontSize: 12, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{img.url}</div>
            <input
              className="g-input"
              placeholder="Légende (optionnel)"
              value={img.caption ?? ''}
              onChange={(e) => remplacer(images.map((x, j) => (j === i ? { ...x, caption: e.target.value } : x)))}
            />
          </div>
          <button type="button" className="g-btn g-btn-ghost" title="Retirer l'image" onClick={() => remplacer(images.filter((_, j) => j !== i))}>
            <Icon name="trash" size={13} />
          </button>
        </div>
      ))}
      <input className="g-input" placeholder="URL de l'image (https://…)" value={adresse} onChange={(e) => setAdresse(e.target.value)} />
      <input className="g-input" placeholder="Légende (optionnel)" value={legende} onChange={(e) => setLegende(e.target.value)} />
      <div>
        <button
          type="button"
          className="g-btn"
          disabled={adresse.trim() === ''}
          onClick={() => {
            const l = legende.trim();
            remplacer([...images, l === '' ? { url: adresse.trim() } : { url: adresse.trim(), caption: l }]);
            setAdresse('');
            setLegende('');
          }}
        >
          <Icon name="plus" size={13} /> Ajouter
        </button>
      </div>
      <div className="g-sub" style={{ fontSize: 11.5 }}>
        Les URLs doivent être publiquement accessibles (Imgur, Cloudinary, votre serveur…) pour que le client les voit.
      </div>
    </div>
  );
}

/** A typed total: decimal comma accepted; unreadable or negative gives 0. */
export function lireTotal(saisie: string): number {
  const n = parseMontant(saisie);
  return n === undefined || n < 0 ? 0 : n;
}

export const lignesLivrables = (texte: string): string[] =>
  texte
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');

function ChampTotal({ valeur, onChange }: { valeur: number | undefined; onChange: (n: number) => void }) {
  const [saisie, setSaisie] = useState<string | null>(null);
  return (
    <input
      className="g-input"
      inputMode="decimal"
      aria-label="Total HT (€)"
      data-min="0"
      data-step="0.01"
      value={saisie ?? String(valeur ?? 0).replace('.', ',')}
      onChange={(e) => {
        setSaisie(e.target.value);
        onChange(lireTotal(e.target.value));
      }}
      onBlur={() => setSaisie(null)}
    />
  );
}

export function ProposalContentEditor({ proposal, onChange }: EditeurProps) {
  const mettre = (cle: keyof ProposalData) => (v: string) => onChange({ ...proposal, [cle]: v });
  const sections = proposal.sections ?? [];
  const livrables = proposal.deliverables ?? [];
  const [texteLivrables, setTexteLivrables] = useState<string | null>(null);
  const champ = (libelle: string, cle: keyof ProposalData, multi = false) => (
    <label className="g-field-label" style={{ flex: 1 }}>
      {libelle}
      {multi ? (
        <textarea className="g-input" rows={3} value={(proposal[cle] as string | undefined) ?? ''} onChange={(e) => mettre(cle)(e.target.value)} />
      ) : (
        <input className="g-input" value={(proposal[cle] as string | undefined) ?? ''} onChange={(e) => mettre(cle)(e.target.value)} />
      )}
    </label>
  );
  return (
    <div data-editeur-contenu="" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      {champ('Titre', 'title')}
      <div style={{ display: 'flex', gap: 10 }}>
        {champ('Client', 'client')}
        {champ('Contact', 'contact')}
      </div>
      {champ('Accroche', 'hero_tagline', true)}
      {champ('Introduction', 'intro', true)}
      <details>
        <summary style={{ cursor: 'pointer', fontSize: 12.5 }}>{`Sections (${sections.length})`}</summary>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 10, marginTop: 8 }}>
          {sections.map((s, i) => (
            <div key={i} style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
              <input
                className="g-input"
                aria-label={`Titre de la section ${i + 1}`}
                value={s.heading ?? ''}
                onChange={(e) => onChange({ ...proposal, sections: sections.map((x, j) => (j === i ? { ...x, heading: e.target.value } : x)) })}
              />
              <textarea
                className="g-input"
                rows={2}
                placeholder="Description"
                value={s.text ?? ''}
                onChange={(e) => onChange({ ...proposal, sections: sections.map((x, j) => (j === i ? { ...x, text: e.target.value } : x)) })}
              />
            </div>
          ))}
        </div>
      </details>
      <details>
        <summary style={{ cursor: 'pointer', fontSize: 12.5 }}>{`Livrables (${livrables.length})`}</summary>
        <textarea
          className="g-input"
          rows={4}
          placeholder="Un livrable par ligne"
          style={{ marginTop: 8, width: '100%' }}
          value={texteLivrables ?? livrables.join('\n')}
          onChange={(e) => {
            setTexteLivrables(e.target.value);
            onChange({ ...proposal, deliverables: lignesLivrables(e.target.value) });
          }}
          onBlur={() => setTexteLivrables(null)}
        />
      </details>
      {proposal.pricing && (
        <label className="g-field-label">
          Total HT (€)
          <ChampTotal valeur={proposal.pricing.total} onChange={(n) => onChange({ ...proposal, pricing: { ...proposal.pricing, total: n } })} />
        </label>
      )}
      {champ('Conclusion', 'conclusion', true)}
      {champ('Call to action', 'call_to_action')}
    </div>
  );
}
