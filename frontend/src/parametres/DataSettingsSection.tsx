// Section "Sauvegarde & données": its backup tools come later; the storage meter is here now.
import { StorageMeterCard } from './StorageMeterCard';

export function DataSettingsSection() {
  return (
    <>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Sauvegarde & données</h1>
        <div className="g-sub">Les sauvegardes, l'export et l'import arrivent dans une prochaine version de Calvorin.</div>
      </div>
      <StorageMeterCard />
    </>
  );
}
