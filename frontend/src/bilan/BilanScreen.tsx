// The "/bilan" route until the annual statement comes: the fixed assets card.
import { Frame } from '../core/navigation/Frame';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { activityProfile } from '../fiscal/statut';
import { AssetsCard } from './AssetsCard';

export function BilanScreen() {
  const profil = useProfilesStore((s) => s.current);
  const complet = activityProfile(profil).hasComptaComplete;
  return (
    <Frame crumbs={[profil.name, 'Bilan']}>
      <div className="g-page-head" data-ecran="bilan">
        <div className="g-page-head-meta">
          <h1 className="g-h1">Bilan</h1>
          <div className="g-sub">Le bilan annuel arrive dans une prochaine version de Calvorin.</div>
        </div>
      </div>
      {complet && <AssetsCard annee={new Date().getFullYear()} />}
    </Frame>
  );
}
