import { Card } from '../components/Card';
import { Icon } from '../components/Icon';
import { useShallow } from 'zustand/react/shallow';
import { estOccupe, useUpdaterStore, type EtatUpdater } from '../stores/useUpdaterStore';
import { installerMiseAJour, MESSAGE_PAQUET_SYSTEME, misesAJourActives, verifierMiseAJour, versionInstallee } from './miseAJour';
import { ReleaseNotes } from './ReleaseNotes';
import { UpdateProgress } from './UpdateProgress';

export function sousTitreCarte(derniereVerif: number | null, versionCourante: string | null = null): string {
  let texte = 'Version installée : ' + versionInstallee(versionCourante);
  if (derniereVerif !== null) {
    const heure = new Date(derniereVerif).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
    texte += ' · dernière vérification à ' + heure;
  }
  return texte;
}

export function ligneEtat(s: EtatUpdater, actives: boolean): string {
  if (!actives) return 'Mises à jour automatiques indisponibles dans ce mode (navigateur ou développement).';
  if (s.etat === 'recherche') return 'Recherche en cours…';
  if (s.etat === 'a-jour') return 'Calvorin est à jour.';
  if (s.version !== null && (s.etat === 'disponible' || estOccupe(s.etat))) return 'La version ' + s.version + ' est disponible.';
  if (s.etat === 'erreur') return s.erreur ?? 'La vérification a échoué.';
  if (s.verificationsCoupees) return 'Les vérifications de mises à jour sont désactivées pour cette session.';
  return 'Calvorin vérifie automatiquement au démarrage puis toutes les 6 heures.';
}

/** "Version et mises à jour", at the top of the diagnostic section. */
export function UpdateCard() {
  // Without the byte counts: a progress event redraws the progress bar only.
  const s = useUpdaterStore(
    useShallow((e) => ({ ...e, recu: 0, total: null })),
  );
  const actives = misesAJourActives();
  const occupe = estOccupe(s.etat);
  const offre = s.version !== null && (s.etat === 'disponible' || occupe);
  return (
    <Card title="Version et mises à jour" subtitle={sousTitreCarte(s.derniereVerif, s.versionCourante)}>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <div
          role="status"
          style={{ fontSize: 13, color: s.etat === 'erreur' ? 'var(--g-expense)' : 'var(--g-ink-2)' }}
        >
          {ligneEtat(s, actives)}
        </div>
        {offre && s.parLeSysteme && <div style={{ fontSize: 13, color: 'var(--g-ink-2)' }}>{MESSAGE_PAQUET_SYSTEME}</div>}
        {offre && s.notes !== null && <ReleaseNotes notes={s.notes} />}
        {occupe && <UpdateProgress />}
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }}>
          <button
            type="button"
            className="g-btn g-btn-sm"
            disabled={!actives || s.etat === 'recherche' || occupe}
            onClick={() => void verifierMiseAJour(true)}
          >
            <Icon name="clock" size={12} /> Rechercher des mises à jour
          </button>
          {s.version !== null && s.etat === 'disponible' && !s.parLeSysteme && (
            <button type="button" className="g-btn g-btn-sm g-btn-accent" onClick={() => void installerMiseAJour()}>
              <Icon name="download" size={12} /> Installer et redémarrer
            </button>
          )}
        </div>
      </div>
    </Card>
  );
}
