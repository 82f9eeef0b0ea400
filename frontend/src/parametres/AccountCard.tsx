// Settings section "abonnement": this computer's link to the account on the
// maker's site, and the AI credits left.
import { useEffect, type CSSProperties } from 'react';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { ACCOUNT_URLS, messageErreur, openSite } from '../lib/api/commands';
import { confirmer } from '../lib/api/native';
import { useAccountStore } from '../domaine/compte/useAccountStore';

const BANDEAU: CSSProperties = { padding: '8px 10px', borderRadius: 8, fontSize: 12 };
const HORS_LIGNE = "Le service de compte est momentanément injoignable.";

function Bandeau({ ton, children }: { ton: 'attente' | 'erreur'; children: string }) {
  const style: CSSProperties =
    ton === 'attente'
      ? { ...BANDEAU, background: 'var(--g-pending-soft)', color: 'var(--g-pending)', lineHeight: 1.5 }
      : { ...BANDEAU, background: 'var(--g-expense-soft)', color: 'var(--g-expense)' };
  return (
    <div role={ton === 'erreur' ? 'alert' : 'status'} data-bandeau={ton} style={style}>
      {children}
    </div>
  );
}

export function AccountCard() {
  const status = useAccountStore((s) => s.status);
  const loaded = useAccountStore((s) => s.loaded);
  const loggingIn = useAccountStore((s) => s.loggingIn);
  const error = useAccountStore((s) => s.error);
  const { refresh, login, cancelLogin, logout } = useAccountStore.getState();

  useEffect(() => {
    void useAccountStore.getState().refresh();
  }, []);

  const connecte = status?.connected === true;

  const seConnecter = async () => {
    if (await login()) toast.ok('Appareil connecté à votre compte Calvorin.');
    else {
      const e = useAccountStore.getState().error;
      if (e) toast.error(e);
    }
  };

  const seDeconnecter = async () => {
    if (!(await confirmer('Déconnecter cet appareil ?\n\nVos données restent intactes.'))) return;
    await logout();
    if (useAccountStore.getState().error === null) toast.ok('Appareil déconnecté.');
  };

  const monCompte = async () => {
    try {
      await openSite(ACCOUNT_URLS.account);
    } catch (e) {
      toast.error(messageErreur(e));
    }
  };

  let action;
  if (connecte) {
    action = (
      <button type="button" className="g-btn" style={{ color: 'var(--g-expense)' }} onClick={() => void seDeconnecter()}>
        <Icon name="x" size={13} /> Se déconnecter
      </button>
    );
  } else if (loggingIn) {
    action = (
      <>
        <span style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>Terminez dans le navigateur…</span>
        <button type="button" className="g-btn" onClick={() => void cancelLogin()}>
          Annuler
        </button>
      </>
    );
  } else {
    action = (
      <button type="button" className="g-btn g-btn-accent" onClick={() => void seConnecter()}>
        <Icon name="globe" size={13} /> Se connecter
      </button>
    );
  }

  let secondeLigne: string;
  if (connecte) secondeLigne = status?.device_label ? 'Cet appareil : ' + status.device_label : 'Cet appareil est autorisé';
  else secondeLigne = 'Connectez cet appareil à votre compte Calvorin dans le navigateur, sans code à saisir.';

  const solde = status?.credits_balance;

  return (
    <>
      <Card title="Compte">
        {!loaded ? (
          <div style={{ padding: '10px 0', color: 'var(--g-ink-3)', fontSize: 12.5 }}>Lecture de votre compte…</div>
        ) : (
          <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
            <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
              <div
                data-etat={connecte ? 'connecte' : 'deconnecte'}
                style={{
                  width: 44,
                  height: 44,
                  borderRadius: 12,
                  flexShrink: 0,
                  display: 'flex',
                  alignItems: 'center',
                  justifyContent: 'center',
                  background: connecte ? 'var(--g-revenue-soft)' : 'var(--g-sunken)',
                  color: connecte ? 'var(--g-revenue)' : 'var(--g-ink-4)',
                }}
              >
                <Icon name={connecte ? 'check' : 'users'} size={20} />
              </div>
              <div style={{ flex: 1, minWidth: 0 }}>
                <div data-compte="titre" style={{ fontSize: 15, fontWeight: 600, color: 'var(--g-ink)' }}>
                  {connecte ? status?.email || 'Compte connecté' : 'Non connecté'}
                </div>
                <div data-compte="appareil" style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
                  {secondeLigne}
                </div>
              </div>
              {action}
            </div>
            {status?.offline ? <Bandeau ton="attente">{status.error || HORS_LIGNE}</Bandeau> : null}
            {status && !status.offline && status.error ? <Bandeau ton="erreur">{status.error}</Bandeau> : null}
            {error && !loggingIn ? <Bandeau ton="erreur">{error}</Bandeau> : null}
            <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
              <button type="button" className="g-btn" onClick={() => void monCompte()}>
                <Icon name="globe" size={13} /> Mon compte
              </button>
              <button type="button" className="g-btn" onClick={() => void refresh()}>
                <Icon name="clock" size={13} /> Actualiser
              </button>
            </div>
          </div>
        )}
      </Card>
      {connecte && typeof solde === 'number' ? (
        <Card title="Crédits IA">
          <div style={{ display: 'flex', alignItems: 'baseline', gap: 10 }}>
            <span data-credits style={{ fontSize: 24, fontWeight: 600, color: 'var(--g-ink)' }}>
              {solde.toLocaleString('fr-FR')}
            </span>
            <span style={{ fontSize: 12.5, color: 'var(--g-ink-3)' }}>crédits restants · rechargés à chaque renouvellement</span>
          </div>
        </Card>
      ) : null}
    </>
  );
}
