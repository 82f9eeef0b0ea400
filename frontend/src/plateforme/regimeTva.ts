// The VAT regime the platform holds for the company, compared with the one
// the profile implies, and its declaration.
import { paCompanyMe, paSetVatRegime } from '../lib/api/commands';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { toast } from '../core/notices/toast';
import { activityProfile } from '../domaine/gestion/statut';
import { argumentsPlateforme, messagePlateforme } from './envoi';
import { usePaVatRegimeStore, type RegimePlateforme } from '../domaine/plateforme/stores';

export const LIBELLES_REGIME_TVA: Readonly<Record<string, string>> = Object.freeze({
  vat_exemption: 'franchise en base',
  simplified: 'régime simplifié',
  monthly: 'réel normal mensuel',
  quarterly: 'réel normal trimestriel',
});

type Profil = Partial<ProfileRecord> | null | undefined;

export function regimeTvaPlateforme(profil: Profil): string {
  const a = activityProfile(profil);
  if (!a.collecteTva) return 'vat_exemption';
  if (a.cadenceTva === 'annuelle') return 'simplified';
  if (a.cadenceTva === 'trimestrielle') return 'quarterly';
  return 'monthly';
}

const REEL = new Set(['monthly', 'quarterly']);
export const regimesCompatibles = (a: string | null, b: string | null): boolean => a === b || (a !== null && b !== null && REEL.has(a) && REEL.has(b));

export function regimeTvaAttendu(profil: Profil): { regime: string; debits: boolean } {
  return { regime: regimeTvaPlateforme(profil), debits: activityProfile(profil).collecteTva && profil?.tva_option_debits === true };
}

export const libelleRegime = (code: string | null): string => (code !== null && Object.prototype.hasOwnProperty.call(LIBELLES_REGIME_TVA, code) ? LIBELLES_REGIME_TVA[code] : (code ?? ''));

export function lireRegimePlateforme(raw: unknown): Omit<RegimePlateforme, 'lu_le'> | null {
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  if (!('vat_regime' in o)) return null;
  const v = typeof o.vat_regime === 'string' ? o.vat_regime.trim() : '';
  return { regime: v === '' ? null : v, debits: o.has_vat_on_debits === true };
}

export function noterRegimePlateforme(profileId: string, raw: unknown): RegimePlateforme | null {
  const lu = lireRegimePlateforme(raw);
  if (!lu) return null;
  const valeur = { ...lu, lu_le: new Date().toISOString() };
  usePaVatRegimeStore.getState().noter(profileId, valeur);
  return valeur;
}

// One reading at a time per profile: a reading started for another profile
// never answers for this one.
const lectures = new Map<string, Promise<RegimePlateforme | null>>();

export function chargerRegimePlateforme(force = false): Promise<RegimePlateforme | null> {
  const profil = useProfilesStore.getState().current;
  if (typeof profil.pdp_connected_at !== 'string' || profil.pdp_connected_at === '') return Promise.resolve(null);
  const connu = usePaVatRegimeStore.getState().parProfil[profil.id];
  if (connu && !force) return Promise.resolve(connu);
  const enCours = lectures.get(profil.id);
  if (enCours) return enCours;
  const { clientId, apiBaseUrl, profileId } = argumentsPlateforme(profil);
  const lecture = (async () => {
    try {
      const r = (await paCompanyMe(clientId, null, null, apiBaseUrl, profileId)) as { raw?: unknown } | null;
      return noterRegimePlateforme(profil.id, r?.raw);
    } catch {
      return null;
    } finally {
      lectures.delete(profil.id);
    }
  })();
  lectures.set(profil.id, lecture);
  return lecture;
}

export type ActionRegime = 'aucune' | 'declarer' | 'corriger';

export function actionRegimeTva(profil: Profil, valeur: RegimePlateforme | null | undefined): ActionRegime {
  if (!profil || typeof profil.pdp_connected_at !== 'string' || profil.pdp_connected_at === '' || !valeur) return 'aucune';
  if (valeur.regime === null) return 'declarer';
  const attendu = regimeTvaAttendu(profil);
  if (!regimesCompatibles(valeur.regime, attendu.regime) || valeur.debits !== attendu.debits) return 'corriger';
  return 'aucune';
}

export async function declarerRegimeTva(): Promise<boolean> {
  const profil = useProfilesStore.getState().current;
  const { regime, debits } = regimeTvaAttendu(profil);
  const { clientId, apiBaseUrl, profileId } = argumentsPlateforme(profil);
  try {
    await paSetVatRegime(clientId, regime, debits, null, null, apiBaseUrl, profileId);
  } catch (e) {
    toast.error(messagePlateforme(e), 9000);
    return false;
  }
  usePaVatRegimeStore.getState().noter(profil.id, { regime, debits, lu_le: new Date().toISOString() });
  toast.ok(`Régime de TVA déclaré à votre plateforme : ${libelleRegime(regime)}.`);
  return true;
}
