// How much of the web view's storage the interface fills.
import { useState } from 'react';
import { Card } from '../core/components/Card';
import { libelleCle, mesurerStockage, type MesureStockage } from '../core/storage/stockage';
import { formatTaille } from '../sauvegarde/taille';

export const BUDGET_STOCKAGE = 5 * 1024 * 1024;

export function remplissage(total: number): number {
  return Math.min(1, total / BUDGET_STOCKAGE);
}

export function couleurRemplissage(r: number): string {
  if (r > 0.85) return 'var(--g-expense)';
  if (r > 0.6) return 'oklch(0.72 0.14 70)';
  return 'var(--g-accent)';
}

export function StorageMeterCard() {
  const [mesure, setMesure] = useState<MesureStockage>(() => mesurerStockage());
  const r = remplissage(mesure.total);
  const couleur = couleurRemplissage(r);
  return (
    <Card title="Espace de stockage" subtitle="Données enregistrées dans l'application (hors fichiers PDF et documents du coffre-fort)."
      action={<button type="button" className="g-btn g-btn-sm" onClick={() => setMesure(mesurerStockage())}>Actualiser</button>}>
      <div data-carte="stockage" style={{ display: 'flex', flexDirection: 'column', gap: 8, fontSize: 13 }}>
        <div data-ligne="utilise">
          <b>{formatTaille(mesure.total)}</b>
          {' utilisés sur environ ' + formatTaille(BUDGET_STOCKAGE) + ' (' + Math.round(r * 100) + ' %)'}
        </div>
        <div style={{ height: 8, borderRadius: 999, background: 'var(--g-sunken)', overflow: 'hidden' }}>
          <div data-barre="" style={{ height: '100%', borderRadius: 999, width: Math.max(1, r * 100) + '%', background: couleur }} />
        </div>
        {r > 0.6 && (
          <div data-ligne="alerte" style={{ color: couleur }}>
            L'espace se remplit. Exportez une sauvegarde, puis allégez : logo ou filigrane en image plus légère, suppression d'anciennes conversations de l'assistant.
          </div>
        )}
        {mesure.quarantaines > 0 && (
          <div data-ligne="quarantaines" style={{ color: 'var(--g-expense)' }}>
            {mesure.quarantaines +
              " copie(s) de données illisibles conservée(s) par sécurité (clés « …corrompu… »). Elles sont aussi copiées dans le sous-dossier « Secours » des sauvegardes ; contactez le support pour une récupération."}
          </div>
        )}
        <div data-ligne="postes" style={{ color: 'var(--g-ink-3)', fontSize: 12 }}>
          {'Plus gros postes : ' + mesure.parCle.slice(0, 5).map((p) => libelleCle(p.cle) + ' ' + formatTaille(p.caracteres)).join(' · ')}
        </div>
      </div>
    </Card>
  );
}
