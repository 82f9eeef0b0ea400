// Section "Facturation & légal": what the documents print besides the legal identity.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import { sousTitreProfil } from '../core/navigation/menu';
import { useProfilesStore, type EtatProfils } from '../core/profiles/useProfilesStore';
import type { ProfileRecord } from '../core/profiles/profil';
import { refusPrefixeFacture } from '../domaine/ventes/numerotation';
import { activityProfile } from '../domaine/gestion/statut';
import { SettingsNumberField } from './champs';
import { LIMITE_FILIGRANE, LIMITE_LOGO, LONGUEURS_PREFIXE, MODES_PAIEMENT_DEFAUT, normaliserPrefixe, refusEndpoint } from '../domaine/profil/regles';
import { Champ, GRILLE, NOTE, lireDataUrl } from '../core/components/formulaire';

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');
const nombre = (v: unknown, defaut: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : defaut);

type PiedDePage = (p: ProfileRecord) => string | undefined;

// The document builder is loaded apart, as the documents themselves load it.
function usePiedDePage(profil: ProfileRecord): string | undefined | null {
  const [fn, setFn] = useState<PiedDePage | null>(null);
  useEffect(() => {
    let actif = true;
    void import('../documents/documentHtml').then((m) => {
      if (actif) setFn(() => m.mentionPiedDePage);
    });
    return () => {
      actif = false;
    };
  }, []);
  return fn ? fn(profil) : null;
}

/** Picker of an image stored whole as a data URL. */
function ChoixImage({ present, limite, refus, succes, onImage }: {
  present: boolean;
  limite: number;
  refus: string;
  succes: string;
  onImage: (url: string) => void;
}) {
  const champ = useRef<HTMLInputElement>(null);
  const choisir = async (fichier: File | undefined) => {
    if (champ.current) champ.current.value = '';
    if (!fichier) return;
    if (fichier.size > limite) {
      toast.error(refus);
      return;
    }
    try {
      onImage(await lireDataUrl(fichier));
      toast.ok(succes);
    } catch (erreur) {
      toast.error('Lecture du fichier impossible : ' + String((erreur as Error)?.message ?? erreur));
    }
  };
  return (
    <>
      <input ref={champ} type="file" hidden accept="image/png,image/jpeg,image/svg+xml" onChange={(e) => void choisir(e.target.files?.[0])} />
      <button type="button" className="g-btn" onClick={() => champ.current?.click()}>{present ? 'Remplacer' : 'Choisir un fichier'}</button>
      {present && <button type="button" className="g-btn g-btn-ghost" onClick={() => onImage('')}>Retirer</button>}
    </>
  );
}

export function WatermarkCard({ profile, update }: { profile: ProfileRecord; update: EtatProfils['update'] }) {
  const url = texte(profile.watermark_url);
  const opacite = nombre(profile.watermark_opacity, 0.06);
  const echelle = nombre(profile.watermark_scale, 0.8);
  const pctOpacite = Math.round(opacite * 100);
  return (
    <Card title="Filigrane d'arrière-plan (optionnel)" subtitle="Image discrète appliquée sous le contenu des devis et factures (PNG/JPG, max 1,5 Mo)">
      <div style={{ display: 'flex', gap: 16, alignItems: 'flex-start', flexWrap: 'wrap' }}>
        <div data-apercu="filigrane" style={{ width: 96, height: 124, border: '1px solid var(--g-line)', borderRadius: 6, background: '#fff',
          display: 'grid', placeItems: 'center', overflow: 'hidden', fontSize: 11, color: 'var(--g-ink-4)', textAlign: 'center' }}>
          {url !== '' ? (
            <img src={url} alt="Filigrane" style={{ width: `${echelle * 100}%`, height: `${echelle * 100}%`, objectFit: 'contain', opacity: opacite }} />
          ) : 'Aucun filigrane'}
        </div>
        <div style={{ flex: 1, minWidth: 220, display: 'flex', flexDirection: 'column', gap: 10 }}>
          <div style={{ display: 'flex', gap: 8 }}>
            <ChoixImage present={url !== ''} limite={LIMITE_FILIGRANE} refus="Image trop lourde (max 1,5 Mo). Compressez-la d'abord."
              succes="Filigrane enregistré. Visible sur les futurs PDF." onImage={(watermark_url) => update({ watermark_url })} />
          </div>
          {url !== '' && (
            <>
              <label>
                <span className="g-field-label">Opacité</span>
                <input type="range" aria-label="Opacité" min={2} max={100} step={1} value={pctOpacite}
                  onChange={(e) => update({ watermark_opacity: Number(e.target.value) / 100 })} />
                <span className="g-mono" style={{ marginLeft: 8 }}>{pctOpacite}%</span>
                <div style={{ fontSize: 10.5, color: 'var(--g-ink-4)', marginLeft: `${((20 - 2) / 98) * 100}%` }}>▲ recommandé</div>
              </label>
              <label>
                <span className="g-field-label">Taille</span>
                <input type="range" aria-label="Taille" min={20} max={100} step={5} value={Math.round(echelle * 100)}
                  onChange={(e) => update({ watermark_scale: Number(e.target.value) / 100 })} />
                <span className="g-mono" style={{ marginLeft: 8 }}>{Math.round(echelle * 100)}%</span>
              </label>
              {opacite > 0.2 && (
                <div style={{ fontSize: 12, color: 'var(--g-pending)' }} data-alerte="opacite">
                  Opacité au-delà de 20% — peut gêner la lisibilité du devis à l'impression.
                </div>
              )}
            </>
          )}
        </div>
      </div>
    </Card>
  );
}

function ChampEndpoint({ valeur, onCommit }: { valeur: string; onCommit: (v: string) => void }) {
  const [copie, setCopie] = useState<string | null>(null);
  return (
    <input className="g-input g-mono" data-sans-correction="" style={{ width: '100%' }} placeholder="https://api.plateforme.exemple/v1" value={copie ?? valeur}
      onFocus={() => setCopie(valeur)} onChange={(e) => setCopie(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
      }}
      onBlur={() => {
        const t = (copie ?? valeur).trim();
        setCopie(null);
        if (t === valeur) return;
        const refus = refusEndpoint(t);
        if (refus) toast.error(refus);
        else onCommit(t);
      }} />
  );
}

export function InvoicingSettingsSection() {
  const profil = useProfilesStore((s) => s.current);
  const update = useProfilesStore((s) => s.update);
  const navigate = useNavigate();
  const pied = usePiedDePage(profil);
  const logo = texte(profil.logo_url);
  const taille = nombre(profil.logo_size, 36);

  const ecrireEndpoint = (v: string) => {
    update({ pdp_endpoint: v !== '' ? v : undefined });
  };

  return (
    <>
      <div>
        <h1 className="g-h1" style={{ fontSize: 20 }}>Facturation & légal</h1>
        <div className="g-sub">Mentions légales, modalités de paiement, pénalités de retard et logo d'entreprise. Tout sera appliqué automatiquement aux devis et factures.</div>
      </div>
      <Card title="Logo de l'entreprise" subtitle="Affiché en haut à gauche des devis et factures (PNG/JPG, max 500 Ko)">
        <div style={{ display: 'flex', gap: 16, alignItems: 'center', flexWrap: 'wrap' }}>
          <div data-apercu="logo" style={{ width: 80, height: 80, border: '1px solid var(--g-line)', borderRadius: 10, display: 'grid', placeItems: 'center',
            overflow: 'hidden', color: 'var(--g-ink-4)' }}>
            {logo !== '' ? <img src={logo} alt="Logo" style={{ maxWidth: '100%', maxHeight: '100%', objectFit: 'contain' }} /> : <Icon name="building" size={26} />}
          </div>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
            <div style={{ display: 'flex', gap: 8 }}>
              <ChoixImage present={logo !== ''} limite={LIMITE_LOGO} refus="Le logo est trop gros (max 500 Ko). Compressez-le d'abord."
                succes="Logo enregistré. Il apparaîtra sur les futurs devis et factures." onImage={(logo_url) => update({ logo_url })} />
            </div>
            {logo !== '' && (
              <label>
                <span className="g-field-label">Taille PDF</span>
                <input type="range" aria-label="Taille PDF" min={20} max={80} step={2} value={taille} onChange={(e) => update({ logo_size: Number(e.target.value) })} />
                <span className="g-mono" style={{ marginLeft: 8 }}>{taille}px</span>
              </label>
            )}
          </div>
        </div>
      </Card>
      <WatermarkCard profile={profil} update={update} />
      <Card title="Facturation électronique (Factur-X)"
        subtitle="Réception obligatoire pour toutes les entreprises depuis le 1er septembre 2026 ; émission obligatoire au 1er septembre 2027 pour les PME et micro-entreprises. Calvorin produit le Factur-X de vos factures entre entreprises (export Factur-X ou envoi par la plateforme agréée).">
        <div style={{ padding: '10px 12px', borderRadius: 'var(--g-radius)', background: 'var(--g-info-soft)', fontSize: 12.5, lineHeight: 1.5 }}>
          La connexion à la plateforme agréée se fait dans le module « Facture électronique », en un clic, avec une autorisation dans votre navigateur : aucune clé à copier ici.
        </div>
        <button type="button" className="g-btn" style={{ marginTop: 12 }} onClick={() => navigate('/facturation-electronique')}>
          Ouvrir la facturation électronique
        </button>
        <details style={{ marginTop: 12 }}>
          <summary style={{ cursor: 'pointer', fontSize: 12.5 }}>Réglage avancé — endpoint de la plateforme</summary>
          <div style={{ marginTop: 10 }}>
            <Champ label="Endpoint API (optionnel)"
              note="À laisser vide dans la quasi-totalité des cas. Ne sert qu'à viser un environnement de test de la plateforme au lieu de l'environnement réel.">
              <ChampEndpoint valeur={texte(profil.pdp_endpoint)} onCommit={ecrireEndpoint} />
            </Champ>
          </div>
        </details>
      </Card>
      <Card title="Identité juridique sur les documents">
        <div style={GRILLE}>
          <div>
            <span className="g-field-label">Statut</span>
            <div style={{ padding: '8px 10px', borderRadius: 8, background: 'var(--g-sunken)', fontSize: 13 }}>{sousTitreProfil(profil)}</div>
            <div style={NOTE}>Se modifie dans Configuration de l'entreprise → Statut juridique.</div>
          </div>
          {activityProfile(profil).mentionsSociete && (
            <Champ label="Capital social (€)">
              <SettingsNumberField value={typeof profil.legal_capital === 'number' ? profil.legal_capital : undefined} min={0} max={100_000_000}
                label="Le capital social" placeholder="ex. 1000" onCommit={(legal_capital) => update({ legal_capital })} />
            </Champ>
          )}
        </div>
        {pied !== null && (
          <div className="g-mono" style={{ marginTop: 12, fontSize: 12 }} data-pied-de-page="">
            Pied de page généré : <b>{pied ? pied : '(aucune mention)'}</b>
          </div>
        )}
      </Card>
      <Card title="Pénalités, indemnité et escompte" subtitle="Mentions obligatoires sur les factures entre professionnels (art. L441-9 et L441-10 du code de commerce).">
        <div style={GRILLE}>
          <Champ label="Pénalités de retard (%/an)">
            <SettingsNumberField value={nombre(profil.penalty_rate, 10)} min={0} max={100} label="Le taux de pénalités" unite="%"
              onCommit={(penalty_rate) => update({ penalty_rate })} />
          </Champ>
          <Champ label="Indemnité forfaitaire (€)">
            <SettingsNumberField value={nombre(profil.recovery_fee, 40)} min={40} max={10_000} label="L'indemnité forfaitaire"
              messageMin="Le montant légal est de 40 € entre professionnels (art. D441-5 du code de commerce)."
              onCommit={(recovery_fee) => update({ recovery_fee })} />
          </Champ>
          <Champ label="Escompte paiement anticipé (%)">
            <SettingsNumberField value={nombre(profil.discount_rate, 0)} min={0} max={100} label="L'escompte" unite="%"
              onCommit={(discount_rate) => update({ discount_rate })} />
          </Champ>
        </div>
        <p style={{ ...NOTE, marginTop: 12 }}>
          L'indemnité forfaitaire de recouvrement est de 40 € entre professionnels. Le taux de pénalités convenu ne peut pas être inférieur à trois fois le taux d'intérêt légal ; sans taux convenu, c'est le taux de la BCE majoré de 10 points qui s'applique. Un escompte de 0 est imprimé « Escompte : néant ».
        </p>
      </Card>
      <Card title="Médiateur de la consommation"
        subtitle="Obligatoire si vous vendez à des particuliers (art. L612-1 du code de la consommation). Imprimé sur les documents adressés à un particulier.">
        <div style={GRILLE}>
          <Champ label="Nom du médiateur">
            <input className="g-input" style={{ width: '100%' }} placeholder="Organisme auquel vous avez adhéré" value={texte(profil.mediateur_nom)}
              onChange={(e) => update({ mediateur_nom: e.target.value })} />
          </Champ>
          <Champ label="Site ou adresse du médiateur">
            <input className="g-input" data-sans-correction="" style={{ width: '100%' }} placeholder="https://www.mediateur-exemple.fr" value={texte(profil.mediateur_url)}
              onChange={(e) => update({ mediateur_url: e.target.value.trim() })} />
          </Champ>
        </div>
      </Card>
      <Card title="Numérotation par défaut">
        <div style={GRILLE}>
          {([
            ['client_prefix', 'Préfixe code client', 'CL'],
            ['quote_prefix', 'Préfixe devis', 'DEV- ou DC'],
            ['invoice_prefix', 'Préfixe facture', 'F- ou FC'],
          ] as const).map(([champ, label, placeholder]) => (
            <Champ key={champ} label={label}
              erreur={champ === 'invoice_prefix' ? refusPrefixeFacture(texte(profil.invoice_prefix)) : undefined}>
              <input className="g-input g-mono" data-sans-correction="" style={{ width: '100%' }} placeholder={placeholder}
                value={typeof profil[champ] === 'string' ? profil[champ] : ''}
                onChange={(e) => update({ [champ]: normaliserPrefixe(e.target.value, LONGUEURS_PREFIXE[champ]) })} />
            </Champ>
          ))}
          <Champ label="Mode de paiement défaut">
            <select className="g-select" style={{ width: '100%' }} value={texte(profil.payment_method_default) || 'virement'}
              onChange={(e) => update({ payment_method_default: e.target.value })}>
              {MODES_PAIEMENT_DEFAUT.map(([k, l]) => (
                <option key={k} value={k}>{l}</option>
              ))}
            </select>
          </Champ>
        </div>
      </Card>
    </>
  );
}
