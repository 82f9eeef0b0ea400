// The spelling aids' switches.
import { Card } from '../core/components/Card';
import { useOrthographeStore } from '../core/stores/useOrthographeStore';

function Ligne({ titre, detail, actif, changer }: { titre: string; detail: string; actif: boolean; changer: (on: boolean) => void }) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 16 }}>
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontSize: 13, fontWeight: 500 }}>{titre}</div>
        <div style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>{detail}</div>
      </div>
      <div className="g-seg" role="group" aria-label={titre}>
        <button type="button" className={actif ? 'active' : undefined} aria-pressed={actif} onClick={() => changer(true)}>Activée</button>
        <button type="button" className={!actif ? 'active' : undefined} aria-pressed={!actif} onClick={() => changer(false)}>Désactivée</button>
      </div>
    </div>
  );
}

export function OrthographeSection() {
  const frappe = useOrthographeStore((s) => s.frappe);
  const pastille = useOrthographeStore((s) => s.pastille);
  const setFrappe = useOrthographeStore((s) => s.setFrappe);
  const setPastille = useOrthographeStore((s) => s.setPastille);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Orthographe</h1>
        <div className="g-sub">Vos devis, factures et emails partent chez vos clients : autant qu'ils partent sans fautes.</div>
      </div>
      <Card>
        <Ligne
          titre="Correction pendant la frappe"
          detail="Corrige les fautes évidentes dès la fin du mot (très, échéance, acompte…). Instantané, hors-ligne, et ne touche jamais aux mots ambigus ni aux sigles."
          actif={frappe}
          changer={setFrappe}
        />
        <div className="g-divider" />
        <Ligne
          titre="Bouton « Corriger » sur les champs texte"
          detail="Une pastille suit le champ en cours de saisie : un clic corrige tout le champ — dictionnaire puis IA pour la grammaire (1 crédit). « Rétablir » annule."
          actif={pastille}
          changer={setPastille}
        />
      </Card>
    </div>
  );
}
