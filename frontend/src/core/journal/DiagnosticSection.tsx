import { useCallback, useEffect, useState } from 'react';
import { Card } from '../components/Card';
import { Icon } from '../components/Icon';
import { UpdateCard } from '../updates/UpdateCard';
import { toast } from '../notices/toast';
import { journalChemin, journalLire, journalVider } from './journal';
import { resumeJournal } from './resume';
import { confirmer } from '../../lib/api/native';
import { messageErreur, openPath } from '../../lib/api/commands';

/** Settings section "diagnostic": the update card and the journal viewer. */
export function DiagnosticSection() {
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      <div>
        <h2 className="g-h1" style={{ fontSize: 20 }}>
          Diagnostic
        </h2>
        <div className="g-sub">
          Journal technique de l'application. En cas de problème, copiez-le et envoyez-le au support : il contient ce
          qu'il faut pour comprendre, et aucun mot de passe ni clé — ils sont masqués avant écriture.
        </div>
      </div>
      <UpdateCard />
      <JournalCard />
    </div>
  );
}

export function JournalCard() {
  const [texte, setTexte] = useState('');
  const [chemin, setChemin] = useState('');
  const [chargement, setChargement] = useState(true);

  const charger = useCallback(async () => {
    setChargement(true);
    try {
      const [t, c] = await Promise.all([journalLire(400), journalChemin()]);
      setTexte(typeof t === 'string' ? t : '');
      setChemin(typeof c === 'string' ? c : '');
    } catch (e) {
      setTexte('Journal indisponible : ' + messageErreur(e));
    } finally {
      setChargement(false);
    }
  }, []);

  useEffect(() => {
    void charger();
  }, [charger]);

  const copier = async () => {
    try {
      await navigator.clipboard.writeText(texte);
      toast.ok('Journal copié — collez-le dans votre message au support.');
    } catch (e) {
      toast.error(messageErreur(e));
    }
  };

  const ouvrir = async () => {
    try {
      await openPath(chemin);
    } catch (e) {
      toast.error(messageErreur(e));
    }
  };

  const vider = async () => {
    if (!(await confirmer('Vider le journal ? Les traces déjà enregistrées seront perdues.'))) return;
    try {
      await journalVider();
      await charger();
      toast.ok('Journal vidé.');
    } catch (e) {
      toast.error(messageErreur(e));
    }
  };

  const sousTitre = chargement ? 'Chargement…' : resumeJournal(texte).sousTitre;

  return (
    <Card title="Journal" subtitle={sousTitre}>
      <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginBottom: 12 }}>
        <button type="button" className="g-btn g-btn-accent" onClick={() => void charger()}>
          <Icon name="clock" size={14} /> Actualiser
        </button>
        <button type="button" className="g-btn" disabled={texte === ''} onClick={() => void copier()}>
          <Icon name="copy" size={14} /> Copier
        </button>
        <button type="button" className="g-btn" disabled={chemin === ''} onClick={() => void ouvrir()}>
          <Icon name="folder" size={14} /> Ouvrir le fichier
        </button>
        <button type="button" className="g-btn g-btn-ghost" onClick={() => void vider()}>
          <Icon name="trash" size={14} /> Vider
        </button>
      </div>
      {texte === '' ? (
        <div style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>Aucun événement enregistré pour le moment.</div>
      ) : (
        <pre
          className="g-mono"
          style={{
            fontSize: 11.5,
            lineHeight: 1.55,
            maxHeight: 380,
            overflow: 'auto',
            whiteSpace: 'pre-wrap',
            overflowWrap: 'anywhere',
            wordBreak: 'break-word',
            margin: 0,
            padding: '10px 12px',
            background: 'var(--g-sunken)',
            borderRadius: 8,
          }}
        >
          {texte}
        </pre>
      )}
      {chemin !== '' && (
        <div style={{ marginTop: 10, fontSize: 12, color: 'var(--g-ink-3)' }}>
          Fichier : <span className="g-mono" style={{ fontSize: 11 }}>{chemin}</span>
        </div>
      )}
    </Card>
  );
}
