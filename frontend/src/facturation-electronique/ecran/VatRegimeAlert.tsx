// Asks the user to declare, or correct, the VAT regime the platform holds.
import { useEffect, useState } from 'react';
import { useProfilesStore } from '../../core/profiles/useProfilesStore';
import { actionRegimeTva, chargerRegimePlateforme, declarerRegimeTva, libelleRegime, regimeTvaAttendu } from '../../plateforme/regimeTva';
import { usePaVatRegimeStore } from '../../domaine/plateforme/stores';

export function VatRegimeAlert() {
  const profil = useProfilesStore((s) => s.current);
  const valeur = usePaVatRegimeStore((s) => s.parProfil[profil.id]);
  const reporte = usePaVatRegimeStore((s) => s.reporte[profil.id] === true);
  const [declaration, setDeclaration] = useState(false);
  const connecte = typeof profil.pdp_connected_at === 'string' && profil.pdp_connected_at !== '';

  useEffect(() => {
    if (connecte && !valeur) void chargerRegimePlateforme();
  }, [profil.id, connecte, valeur]);

  const action = actionRegimeTva(profil, valeur);
  if (action === 'aucune' || reporte || !valeur) return null;
  const attendu = regimeTvaAttendu(profil);
  const c = libelleRegime(attendu.regime) + (attendu.debits ? ', option pour la TVA sur les débits' : '');
  return (
    <div role="alert" data-regime-tva={action} style={{ padding: 12, borderRadius: 8, background: 'var(--g-expense-soft)', color: 'var(--g-expense)' }}>
      {action === 'declarer' ? (
        <p>
          <b>{`Déclarer votre régime de TVA à la plateforme : ${c}.`}</b>
          {" Elle ne le connaît pas encore, et sans lui elle ne sait pas à quel rythme transmettre vos données à l'administration."}
        </p>
      ) : (
        <p>
          <b>{`La plateforme vous connaît en ${libelleRegime(valeur.regime)}${valeur.debits ? ' (TVA sur les débits)' : ''}, Calvorin en ${c}.`}</b>
          {' Le calendrier de transmission en dépend : vérifiez vos paramètres avant de corriger.'}
        </p>
      )}
      <div style={{ display: 'flex', gap: 8 }}>
        <button
          type="button"
          className="g-btn g-btn-accent"
          disabled={declaration}
          onClick={() => {
            setDeclaration(true);
            void declarerRegimeTva().finally(() => setDeclaration(false));
          }}
        >
          {declaration ? 'Déclaration…' : action === 'declarer' ? 'Confirmer' : `Déclarer « ${libelleRegime(attendu.regime)} »`}
        </button>
        <button type="button" className="g-btn g-btn-ghost" disabled={declaration} onClick={() => usePaVatRegimeStore.getState().reporter(profil.id)}>
          Plus tard
        </button>
      </div>
    </div>
  );
}
