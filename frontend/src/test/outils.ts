// Loads the stores and the assistant's tools afresh over a fake storage, and
// runs tool calls the way the agentic loop does.
import { demarrerStores } from './support';
import { PROFIL_PAR_DEFAUT, type ProfileRecord } from '../core/profiles/profil';

export const profil = (id: string, extra: Partial<ProfileRecord> = {}): ProfileRecord =>
  ({ ...PROFIL_PAR_DEFAUT, id, name: 'Atelier ' + id, ...extra }) as ProfileRecord;

/** Micro-entrepreneur in BNC under the VAT franchise. */
export const MICRO = profil('p-a', { forme_juridique: 'ei', regime_fiscal: 'micro', categorie_fiscale: 'bnc', regime_tva: 'franchise' });
/** Micro-entrepreneur in BIC services who collects VAT. */
export const MICRO_TVA = profil('p-a', {
  forme_juridique: 'ei',
  regime_fiscal: 'micro',
  categorie_fiscale: 'bic_services',
  regime_tva: 'reel_simplifie',
  tva_rate_default: 20,
});

export async function demarrerOutils(donnees: Record<string, unknown> = {}, profils: ProfileRecord[] = [MICRO]) {
  const d = await demarrerStores({ 'calvorin.profiles': { current: profils[0].id, all: profils }, ...donnees });
  const outils = await import('../ai/outils');
  /** The parsed result of one call, as the model reads it. */
  const appel = async (name: string, input: unknown = {}): Promise<Record<string, any>> =>
    JSON.parse(await outils.runToolCall({ id: 'call-1', name, input }));
  return { ...d, outils, appel, s: d.stores };
}
