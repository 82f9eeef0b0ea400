// The settings card in which the user picks the folder every export lands in.
import { useCallback, useEffect, useState } from 'react';
import { Card } from '../components/Card';
import { Icon } from '../components/Icon';
import { toast } from '../notices/toast';
import { defaultDownloadDir, messageErreur, openPath, settingsGet, settingsSet } from '../../lib/api/commands';
import { invokeShell } from '../../lib/api/native';
import { CLE_DOSSIER_TELECHARGEMENT } from './telechargement';

export const TITRE_CHOIX_DOSSIER = 'Choisir le dossier de destination des téléchargements';

/** The folder shown and whether the user chose it; a failed call shows no path. */
export async function lireDossierAffiche(): Promise<{ chemin: string; personnalise: boolean }> {
  try {
    const choisi = await settingsGet(CLE_DOSSIER_TELECHARGEMENT);
    if (typeof choisi === 'string' && choisi !== '') return { chemin: choisi, personnalise: true };
    return { chemin: await defaultDownloadDir(), personnalise: false };
  } catch {
    return { chemin: '', personnalise: false };
  }
}

/** The folder picked in the shell's dialog, or null when cancelled. */
export async function choisirDossier(): Promise<string | null> {
  const choix = await invokeShell('plugin:dialog|open', { directory: true, multiple: false, title: TITRE_CHOIX_DOSSIER });
  const premier = Array.isArray(choix) ? choix[0] : choix;
  return typeof premier === 'string' && premier !== '' ? premier : null;
}

export function DownloadFolderCard() {
  const [etat, setEtat] = useState<{ chemin: string; personnalise: boolean } | null>(null);
  const recharger = useCallback(() => {
    void lireDossierAffiche().then(setEtat);
  }, []);
  useEffect(recharger, [recharger]);

  const chemin = etat?.chemin ?? '';
  const ouvrir = async () => {
    if (chemin === '') {
      toast.warn("Aucun dossier de téléchargement n'est encore défini. Cliquez sur « Changer » pour en choisir un.");
      return;
    }
    try {
      await openPath(chemin);
    } catch (erreur) {
      toast.error('Impossible d\'ouvrir ce dossier : ' + messageErreur(erreur));
    }
  };
  const parDefaut = async () => {
    await settingsSet(CLE_DOSSIER_TELECHARGEMENT, '');
    toast.ok('Retour au dossier Téléchargements par défaut.');
    recharger();
  };
  const changer = async () => {
    try {
      const dossier = await choisirDossier();
      if (dossier === null) return;
      await settingsSet(CLE_DOSSIER_TELECHARGEMENT, dossier);
      toast.ok('Dossier de téléchargement mis à jour.');
      recharger();
    } catch (erreur) {
      toast.error("Le sélecteur de dossier n'a pas pu s'ouvrir : " + messageErreur(erreur));
    }
  };

  return (
    <Card title="Dossier de téléchargement" subtitle="Où Calvorin enregistre vos exports (devis HTML, factures, sauvegardes, CSV…)">
      <div style={{ display: 'flex', alignItems: 'flex-end', gap: 8 }} data-dossier-telechargement="">
        <div style={{ flex: 1, minWidth: 0 }}>
          <div className="g-field-label">{etat?.personnalise ? 'Dossier personnalisé' : 'Dossier Téléchargements (par défaut)'}</div>
          <div
            className="g-input g-mono"
            data-chemin=""
            title={chemin}
            style={{ direction: 'rtl', textAlign: 'left', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
          >
            <bdi>{chemin === '' ? '—' : chemin}</bdi>
          </div>
        </div>
        <button
          type="button"
          className="g-btn"
          title={chemin === '' ? 'Aucun dossier défini — utilisez « Changer » pour en choisir un' : "Ouvrir le dossier dans l'explorateur"}
          onClick={() => void ouvrir()}
        >
          <Icon name="folder" size={13} /> Ouvrir
        </button>
        {etat?.personnalise && (
          <button type="button" className="g-btn" onClick={() => void parDefaut()}>
            Par défaut
          </button>
        )}
        <button type="button" className="g-btn g-btn-accent" onClick={() => void changer()}>
          <Icon name="folder" size={13} /> Changer
        </button>
      </div>
    </Card>
  );
}
