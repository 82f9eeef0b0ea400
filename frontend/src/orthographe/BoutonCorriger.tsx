// The "Corriger" pill that follows the focused text field, and the typing
// correction it installs for the whole page.
import { useEffect, useRef, useState } from 'react';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { useOrthographeStore } from '../core/stores/useOrthographeStore';
import { aiFixSpelling } from '../lib/api/commands';
import { useAiProvidersStore } from '../domaine/ia/useAiProvidersStore';
import { champCorrigeable, corrigerTexte, ecrireValeur, surSaisie } from './correction';

type Champ = HTMLInputElement | HTMLTextAreaElement;

export function placerPastille(r: { top: number; right: number }, largeurFenetre: number): { top: number; left: number } {
  return { top: Math.max(4, r.top - 9), left: Math.max(4, Math.min(largeurFenetre - 110, r.right - 96)) };
}

export function messageCorrection(nb: number, ia: boolean): string {
  if (ia) return 'Texte corrigé par l\'IA. Cliquez « Rétablir » pour revenir en arrière.';
  return `${nb} correction${nb > 1 ? 's' : ''} (dictionnaire — IA indisponible).`;
}

export function BoutonCorriger() {
  const frappe = useOrthographeStore((s) => s.frappe);
  const pastille = useOrthographeStore((s) => s.pastille);
  const [champ, setChamp] = useState<Champ | null>(null);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);
  const [occupe, setOccupe] = useState(false);
  const [derniere, setDerniere] = useState<{ el: Champ; avant: string } | null>(null);
  const occupeRef = useRef(false);
  const bouton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!frappe) return;
    document.addEventListener('input', surSaisie, true);
    return () => document.removeEventListener('input', surSaisie, true);
  }, [frappe]);

  useEffect(() => {
    if (!pastille) {
      setChamp(null);
      return;
    }
    const placer = (el: Element) => setPosition(placerPastille(el.getBoundingClientRect(), window.innerWidth));
    const entree = (e: FocusEvent) => {
      const el = e.target;
      // A field removed with its screen never sends its focusout.
      if (!champCorrigeable(el)) {
        setChamp(null);
        return;
      }
      setChamp(el);
      setDerniere((d) => (d && d.el === el ? d : null));
      placer(el);
    };
    const sortie = (e: FocusEvent) => {
      if (bouton.current && e.relatedTarget === bouton.current) return;
      setChamp(null);
    };
    const replacer = () => {
      const el = document.activeElement;
      if (champCorrigeable(el)) placer(el);
    };
    document.addEventListener('focusin', entree);
    document.addEventListener('focusout', sortie);
    window.addEventListener('scroll', replacer, true);
    window.addEventListener('resize', replacer);
    return () => {
      document.removeEventListener('focusin', entree);
      document.removeEventListener('focusout', sortie);
      window.removeEventListener('scroll', replacer, true);
      window.removeEventListener('resize', replacer);
    };
  }, [pastille]);

  if (!pastille || !champ || !champ.isConnected || !position) return null;
  const annulable = derniere !== null && derniere.el === champ;

  const cliquer = async () => {
    if (occupeRef.current) return;
    const el = champ;
    if (derniere && derniere.el === el) {
      ecrireValeur(el, derniere.avant);
      setDerniere(null);
      toast.info('Texte rétabli.');
      el.focus();
      return;
    }
    const avant = el.value;
    if (avant.trim() === '') return;
    occupeRef.current = true;
    setOccupe(true);
    const dico = corrigerTexte(avant);
    let resultat = dico.texte;
    let ia = false;
    try {
      const reponse = await aiFixSpelling(useAiProvidersStore.getState().provider, dico.texte);
      if (typeof reponse === 'string' && reponse.trim() !== '') {
        resultat = reponse;
        ia = true;
      }
    } catch {
      // the dictionary's pass stands alone
    }
    occupeRef.current = false;
    setOccupe(false);
    if (resultat === avant) {
      toast.ok('Aucune faute trouvée.');
      el.focus();
      return;
    }
    ecrireValeur(el, resultat);
    setDerniere({ el, avant });
    toast.ok(messageCorrection(dico.nb, ia));
    el.focus();
  };

  return (
    <button
      ref={bouton}
      type="button"
      data-pastille-orthographe=""
      title={annulable ? 'Annuler la dernière correction' : "Corriger l'orthographe de ce champ (dictionnaire + IA)"}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => void cliquer()}
      style={{
        position: 'fixed', top: position.top, left: position.left, zIndex: 90,
        display: 'inline-flex', alignItems: 'center', gap: 4,
        borderRadius: 20, padding: '2px 8px', fontSize: 10.5, fontWeight: 500,
        border: '1px solid var(--g-line-soft)', background: 'var(--g-accent-soft)', color: 'var(--g-accent-ink)',
        boxShadow: 'var(--g-shadow-sm)', cursor: 'pointer',
      }}
    >
      <Icon name="sparkle" size={10} />
      {occupe ? 'Correction…' : annulable ? 'Rétablir' : 'Corriger'}
    </button>
  );
}
