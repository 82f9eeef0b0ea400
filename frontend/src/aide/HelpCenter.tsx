// "Aide & docs": the built-in guide for the current profile's legal form.
import { useMemo, useState } from 'react';
import { Frame } from '../core/navigation/Frame';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { activityProfile } from '../domaine/gestion/statut';
import { filtrerSections, pageDeLaSection, sectionsAide, tauxMicro } from './sections';
import { pageAide } from './pages';

export function HelpCenter() {
  const profil = useProfilesStore((s) => s.current);
  const regime = typeof profil.regime === 'string' ? profil.regime : '';
  const activite = useMemo(() => activityProfile(profil), [profil]);
  const [choisie, setChoisie] = useState('intro');
  const [recherche, setRecherche] = useState('');
  const sections = sectionsAide(regime);
  const listees = filtrerSections(sections, recherche);

  return (
    <Frame crumbs={[profil.name, 'Aide & documentation']} actions={null}>
      <div style={{ display: 'grid', gridTemplateColumns: '260px 1fr', gap: 16, alignItems: 'start' }} data-aide="">
        <nav aria-label="Sections de l'aide" style={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
          <div className="g-search" style={{ marginBottom: 8 }}>
            <Icon name="search" size={13} />
            <input type="text" placeholder="Rechercher dans l'aide…" aria-label="Rechercher dans l'aide" value={recherche} onChange={(e) => setRecherche(e.target.value)} />
          </div>
          {listees.length === 0 ? (
            <div className="g-sub" data-aucune-section="">Aucune section ne correspond à « {recherche} ».</div>
          ) : (
            listees.map((s) => (
              <button
                key={s.id}
                type="button"
                className={'g-nav-item' + (s.id === choisie ? ' active' : '')}
                aria-current={s.id === choisie ? 'page' : undefined}
                data-section-aide={s.id}
                onClick={() => setChoisie(s.id)}
              >
                <span style={{ color: s.id === choisie ? 'var(--g-accent)' : undefined, display: 'inline-flex' }}>
                  <Icon name={s.icon} size={14} />
                </span>
                <span>{s.label}</span>
              </button>
            ))
          )}
        </nav>
        <Card>
          <div data-page-aide={pageDeLaSection(choisie, regime)}>
            {pageAide(pageDeLaSection(choisie, regime), {
              regime,
              taux: tauxMicro(activite.tauxUrssafMicro),
              collecteTva: activite.collecteTva === true,
            })}
          </div>
        </Card>
      </div>
    </Frame>
  );
}
