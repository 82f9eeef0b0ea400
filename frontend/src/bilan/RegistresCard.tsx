// "Registres réglementaires & FEC": the receipts book, the purchase register
// and, for full accounts, the FEC; the accounting module loads on first click.
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import type { ProfileRecord } from '../core/profiles/profil';
import { useInvoicesStore } from '../domaine/ventes/stores';
import { useExpensesStore, useRevenueStore } from '../domaine/gestion/stores';
import { useActivitiesStore } from '../domaine/gestion/useActivitiesStore';
import { triggerDownload } from '../sauvegarde/triggerDownload';
import { Aide } from './Aide';

const AIDE =
  "Le livre des recettes (micro) et le registre des achats (vente) sont des registres chronologiques obligatoires. Le FEC (Fichier des Écritures Comptables) est exigé par l'administration en cas de contrôle fiscal pour les régimes réels — il est généré ici en partie double à partir de vos factures et dépenses.";

export const partieNomProfil = (nom: unknown) => String(nom ?? '').replace(/\s+/g, '-');

type Export = 'livre' | 'achats' | 'fec';

export function RegistresCard({ profil, annee, fec }: { profil: ProfileRecord; annee: number; fec: boolean }) {
  const exporter = (quoi: Export) => {
    void import('../comptabilite/index').then(
      (c) => {
        const factures = useInvoicesStore.getState().items;
        const depenses = useExpensesStore.getState().items;
        if (quoi === 'livre') {
          const texte = c.buildLivreRecettes(factures, profil.id, annee, useRevenueStore.getState().items, useActivitiesStore.getState().items);
          triggerDownload('livre-recettes-' + annee + '-' + partieNomProfil(profil.name) + '.csv', '\uFEFF' + texte, 'text/csv');
        } else if (quoi === 'achats') {
          triggerDownload('registre-achats-' + annee + '-' + partieNomProfil(profil.name) + '.csv', '\uFEFF' + c.buildRegistreAchats(depenses, profil.id, annee), 'text/csv');
        } else {
          triggerDownload(c.fecFilename(profil, annee), c.buildFEC(factures, depenses, profil, annee), 'text/plain');
        }
        toast.ok('Export généré.');
      },
      () => toast.error("Le module comptable n'a pas pu être chargé. Réessayez."),
    );
  };
  return (
    <div data-carte="registres">
      <Card
        title={<>{'Registres réglementaires & FEC ' + annee}<Aide texte={AIDE} /></>}
        subtitle="Documents à conserver / présenter en cas de contrôle. Format normé, exploitable par votre expert-comptable."
      >
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <button type="button" className="g-btn" data-export="livre" onClick={() => exporter('livre')}>
            <Icon name="download" size={14} /> Livre des recettes (CSV)
          </button>
          <button type="button" className="g-btn" data-export="achats" onClick={() => exporter('achats')}>
            <Icon name="download" size={14} /> Registre des achats (CSV)
          </button>
          {fec && (
            <button type="button" className="g-btn" data-export="fec" onClick={() => exporter('fec')}>
              <Icon name="download" size={14} /> Export FEC (contrôle fiscal)
            </button>
          )}
        </div>
      </Card>
    </div>
  );
}
