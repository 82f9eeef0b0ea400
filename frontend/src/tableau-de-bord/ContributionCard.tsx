// The sidebar's one line on the next social-contribution declaration.
import { useMemo } from 'react';
import { useNavigate } from 'react-router-dom';
import { Icon } from '../core/components/Icon';
import { startOfToday, toIsoDate } from '../core/format/dates';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useDeclarationsStore } from '../domaine/gestion/stores';
import { useRecettes } from './recettes';
import { ligneCotisation } from './cartes';

export function ContributionCard() {
  const navigate = useNavigate();
  const profil = useProfilesStore((s) => s.current);
  const declarations = useDeclarationsStore((s) => s.items);
  const recettes = useRecettes();
  const aujourdhui = startOfToday();
  const jour = toIsoDate(aujourdhui);
  const l = useMemo(() => ligneCotisation(profil, declarations, recettes, aujourdhui), [profil, declarations, recettes, jour]);
  return (
    <button
      type="button"
      data-carte-cotisations=""
      onClick={() => navigate('/urssaf')}
      style={{
        width: '100%',
        padding: '12px 10px',
        borderRadius: 12,
        background: 'var(--g-sunken)',
        border: '1px solid var(--g-line-soft)',
        display: 'flex',
        gap: 10,
        alignItems: 'flex-start',
        textAlign: 'left',
        cursor: 'pointer',
        font: 'inherit',
        marginTop: 8,
      }}
    >
      <span
        data-icone={l.coche ? 'check' : 'calendar'}
        style={{
          width: 26,
          height: 26,
          borderRadius: 8,
          flex: 'none',
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: l.coche ? 'var(--g-revenue-soft)' : 'var(--g-accent-soft)',
          color: l.coche ? 'var(--g-revenue)' : 'var(--g-accent-ink)',
        }}
      >
        <Icon name={l.coche ? 'check' : 'calendar'} size={14} />
      </span>
      <span style={{ minWidth: 0 }}>
        <span style={{ display: 'block', fontSize: 12, fontWeight: 600, color: 'var(--g-ink)' }}>{l.titre}</span>
        <span style={{ display: 'block', fontSize: 11.5, color: 'var(--g-ink-3)', marginTop: 2 }}>
          {l.texte} <span style={{ color: 'var(--g-accent-ink)', fontWeight: 500 }}>Voir →</span>
        </span>
      </span>
    </button>
  );
}
