// The year's micro-enterprise ceiling and VAT-franchise gauges.
import { Card } from '../core/components/Card';
import type { ProfileRecord } from '../core/profiles/profil';
import type { InvoiceRecord } from '../domaine/ventes/records';
import { activityProfile, microCeilingStatus, vatFranchiseStatus, VAT_FRANCHISE_THRESHOLDS } from '../domaine/gestion/statut';
import type { RevenueRecord } from '../domaine/gestion/stores';
import type { ActivityRecord } from '../domaine/gestion/useActivitiesStore';
import { franchiseTracking } from '../fiscal/revenusHub';
import { memoDernier } from '../core/stores/memo';

const SEUILS_MAJORES = { global: VAT_FRANCHISE_THRESHOLDS.goods.majore, services: VAT_FRANCHISE_THRESHOLDS.services.majore };
// Two walks over years of invoices and revenue: a later visit over the same lists reuses them.
const suiviDe = memoDernier(franchiseTracking);

const euros = (n: number) => new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 }).format(Math.round(n));
type Ton = 'normal' | 'warning' | 'exceeded';
const COULEUR: Record<Ton, string> = { normal: 'var(--g-revenue, var(--g-accent))', warning: 'oklch(0.75 0.13 75)', exceeded: 'oklch(0.6 0.18 25)' };

function Jauge({ libelle, valeur, plafond, ton, repere, nom }: { libelle: string; valeur: number; plafond: number; ton: Ton; repere?: number; nom: string }) {
  const part = plafond > 0 ? Math.max(0, Math.min(1, valeur / plafond)) : 0;
  return (
    <div data-jauge={nom} data-ton={ton}>
      <div style={{ display: 'flex', justifyContent: 'space-between', fontSize: 12.5 }}>
        <span style={{ fontWeight: 500 }}>{libelle}</span>
        <span className="g-tnum" data-valeur="">{euros(valeur)} / {euros(plafond)} €</span>
      </div>
      <div style={{ position: 'relative', height: 8, background: 'var(--g-line-soft)', borderRadius: 4, marginTop: 4 }}>
        <div style={{ height: 8, borderRadius: 4, width: `${part * 100}%`, background: COULEUR[ton] }} />
        {repere !== undefined && plafond > 0 && (
          <div title={euros(repere) + ' €'} style={{ position: 'absolute', top: -3, height: 14, width: 2, background: 'var(--g-ink-3)', left: `${Math.min(100, (repere / plafond) * 100)}%` }} />
        )}
      </div>
    </div>
  );
}

export function SeuilsCard({ profil, factures, revenus, activites }: { profil: ProfileRecord; factures: InvoiceRecord[]; revenus: RevenueRecord[]; activites: ActivityRecord[] }) {
  const annee = new Date().getFullYear();
  const statut = activityProfile(profil, annee);
  const suivi = suiviDe(profil, factures, revenus, activites, annee, SEUILS_MAJORES);
  if (!statut.plafondCa && !statut.plafondTvaFranchise) return null;
  const micro = statut.plafondCa && statut.categorie !== 'ba' ? microCeilingStatus(suivi.caN) : null;
  const tva = statut.plafondTvaFranchise ? vatFranchiseStatus(suivi.caN, suivi.caN1, annee, suivi.dateDepassementMajore) : null;
  const tonTva: Ton = !tva ? 'normal' : tva.etat === 'sous_seuil' ? 'normal' : tva.etat === 'approche' || tva.etat === 'base_depassee' ? 'warning' : 'exceeded';
  return (
    <Card title={'Suivi des seuils ' + annee}>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }} data-seuils="">
        {micro && (
          <div>
            <Jauge
              nom="micro"
              libelle={micro.controle === 'services' ? 'Plafond micro (prestations de services)' : 'Plafond micro-entreprise'}
              valeur={micro.ca}
              plafond={micro.plafond}
              ton={micro.depasse ? 'exceeded' : micro.ca / micro.plafond >= 0.8 ? 'warning' : 'normal'}
            />
            {micro.depasse && <div className="g-sub" style={{ fontSize: 12, marginTop: 4 }}>{micro.message}</div>}
          </div>
        )}
        {tva && (
          <div>
            <Jauge
              nom="tva"
              libelle={tva.controle === 'services' ? 'Franchise TVA (prestations de services)' : 'Franchise TVA'}
              valeur={tva.ca}
              plafond={tva.seuilMajore}
              repere={tva.seuilBase}
              ton={tonTva}
            />
            <div className="g-sub" style={{ fontSize: 12, marginTop: 4 }}>
              Seuil de base {euros(tva.seuilBase)} € (repère) · seuil majoré {euros(tva.seuilMajore)} €
            </div>
          </div>
        )}
        {tva && tva.etat !== 'sous_seuil' && (
          <div
            data-statut-tva={tva.etat}
            style={{
              padding: 10, borderRadius: 8, fontSize: 13,
              background: tva.etat === 'majore_depasse' || tva.etat === 'perdue_n1' ? 'oklch(0.95 0.04 25)' : 'oklch(0.96 0.05 85)',
              color: tva.etat === 'majore_depasse' || tva.etat === 'perdue_n1' ? 'oklch(0.45 0.15 25)' : 'oklch(0.45 0.1 70)',
            }}
          >
            <strong>{tva.titre}.</strong> {tva.message}
          </div>
        )}
      </div>
    </Card>
  );
}
