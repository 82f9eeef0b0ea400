// The reform explained: questions and answers, official sources, and the
// way out for users who already have another approved platform.
import { useState, type ReactNode } from 'react';
import { Card } from '../../core/components/Card';
import { Icon } from '../../core/components/Icon';
import { openPath } from '../../lib/api/commands';
import { DATE_EMISSION_OBLIGATOIRE, dateLongue } from '../../plateforme/connexion';

// Addresses of the official pages are build settings.
export const LIEN_MINISTERE =
  (import.meta.env.VITE_LIEN_FACTURATION_MINISTERE as string | undefined) ??
  'https://www.economie.gouv.fr/cedef/facturation-electronique-entreprises';
export const LIEN_PLATEFORMES_AGREEES =
  (import.meta.env.VITE_LIEN_PLATEFORMES_AGREEES as string | undefined) ??
  'https://www.impots.gouv.fr/je-consulte-la-liste-des-plateformes-agreees';

export const domaineDe = (adresse: string): string => {
  try {
    return new URL(adresse).hostname.replace(/^www\./, '');
  } catch {
    return adresse;
  }
};

export interface EntreeFaq {
  question: string;
  /** **bold** and *italic* mark the emphasis. */
  reponse: string;
}

export function faqFacturation(): EntreeFaq[] {
  const emission = dateLongue(DATE_EMISSION_OBLIGATOIRE);
  return [
    {
      question: 'C\'est quoi une « facture électronique » exactement ?',
      reponse:
        'Ce n\'est **pas** un PDF envoyé par e-mail. C\'est deux choses à la fois : un fichier **structuré** que les machines lisent (montants, TVA, SIREN) — trois formats sont admis : **Factur-X** (un PDF lisible avec les données embarquées), UBL et CII (XML seul) — et un **transport par une plateforme agréée**, au lieu de l\'e-mail. Pour vos factures entre entreprises (il faut le SIREN du client), Calvorin produit le XML CII de la norme EN 16931, transmis par la plateforme, et un export PDF qui embarque ce XML.',
    },
    {
      question: "C'est quoi une Plateforme Agréée ?",
      reponse:
        'Un opérateur **certifié par l\'État** (immatriculé par la DGFiP) qui achemine vos factures et transmet les données de TVA à l\'administration. C\'est la « poste officielle » des factures. On disait « PDP » avant juillet 2025 ; le terme officiel est maintenant « Plateforme Agréée ».',
    },
    {
      question: 'Suis-je vraiment concerné ? Je suis en franchise de TVA.',
      reponse:
        '**Oui.** Être en franchise en base (art. 293 B) signifie que vous ne *facturez* pas la TVA, mais vous restez **assujetti** à la TVA — donc pleinement dans le périmètre. Il n\'existe **aucune exception de taille** : une micro-entreprise sans salarié est logée à la même enseigne qu\'un groupe du CAC 40.',
    },
    {
      question: "Qu'est-ce qui change exactement le 1er septembre 2026 ?",
      reponse: `Uniquement la **réception**. À partir de cette date, vous devez pouvoir **recevoir** des factures électroniques, parce que les grandes entreprises, elles, ont l'obligation d'en **émettre** dès 2026. Vos fournisseurs vont donc vous envoyer leurs factures par le réseau officiel. **Vos propres factures ne changent pas** : vous continuez comme aujourd'hui jusqu'au ${emission}.`,
    },
    {
      question: 'Et si je ne fais rien ?',
      reponse:
        "L'amende n'est **pas immédiate**. L'administration commence par vous adresser une **mise en demeure**, avec un **délai de 3 mois** pour désigner une plateforme. Ce n'est qu'à l'issue de ce délai, si vous n'avez toujours rien fait, qu'une amende de **500 €** est prononcée — puis **1 000 €** à chaque nouvelle période de 3 mois tant que la situation dure. À part, et sans lien avec celle-ci : le défaut d'*émission* au format électronique coûte **50 € par facture**, plafonné à 15 000 € par an. Mais le vrai problème n'est pas l'amende : sans plateforme, les factures de vos fournisseurs **ne peuvent tout simplement pas vous être délivrées**.",
    },
    {
      question: 'Faut-il une adresse e-mail spéciale ?',
      reponse:
        '**Non.** Vous gardez votre e-mail actuel, rien à changer. Votre « adresse » dans le réseau des factures, c\'est votre **numéro SIREN** (les 9 premiers chiffres du SIRET). C\'est comme un compte bancaire : votre SIREN joue le rôle de l\'IBAN, et la plateforme celui de la banque.',
    },
    {
      question: "C'est quoi une « ligne d'annuaire » ?",
      reponse:
        "C'est votre boîte aux lettres officielle. **Seule une plateforme agréée peut l'ouvrir pour vous**, et c'est fait automatiquement quand vous vous connectez ici. L'adresse est en général simplement votre SIREN.",
    },
    {
      question: 'Puis-je changer de plateforme plus tard ? Et si la mienne ferme ?',
      reponse:
        'Oui, sans rien perdre. **La ligne d\'annuaire appartient à votre entreprise, pas à la plateforme.** Si vous changez, la nouvelle reprend votre adresse : votre SIREN ne change pas, vos clients ne voient aucune différence. Et comme **Calvorin est une application locale**, toutes vos factures sont déjà sur votre ordinateur — vous ne dépendez de personne pour votre historique.',
    },
    {
      question: "J'ai déjà un compte sur cette plateforme, je dois en recréer un ?",
      reponse: 'Non. Si vous avez déjà un compte, la connexion depuis Calvorin vous **relie simplement à votre compte existant** — aucun doublon n\'est créé.',
    },
    {
      question: "Et mes ventes à des particuliers ou à l'étranger ?",
      reponse: `Elles ne passent **pas** par la facture électronique (réservée au B2B en France), mais par l'**e-reporting** : seules les *données* de la transaction sont transmises, pas la facture. Cela concerne les ventes aux particuliers, les clients étrangers et les marketplaces. Échéance pour les TPE et micro : **${emission}**. Calvorin calcule ces données à partir de vos **factures** (cumul par jour pour les particuliers) et les confie à votre plateforme, qui les transmet selon votre calendrier — voir « E-reporting » plus bas. Les ventes saisies uniquement dans le Hub revenus, sans facture, ne sont **pas** reprises.`,
    },
    {
      question: "Mon SIREN n'est pas reconnu, que faire ?",
      reponse:
        "C'est une anomalie à corriger, **pas une dispense** : être en franchise en base ne vous sort pas du dispositif, vous restez assujetti et donc pleinement concerné par l'obligation de réception. Écrivez à votre **Service des Impôts des Entreprises** : « Sauf erreur de ma part, mon entreprise dont le SIREN est XXXXXXXXX est assujettie à la TVA. Pourtant elle ne figure pas dans l'annuaire de la facturation électronique. Pouvez-vous engager les démarches pour l'y faire apparaître ? »",
    },
    {
      question: 'Mes données sont-elles en sécurité ?',
      reponse:
        "Vos factures et vos clients restent **sur votre ordinateur** — Calvorin est une application locale, sans cloud. Les identifiants de connexion à votre plateforme sont stockés localement et ne sont transmis **qu'à la plateforme elle-même**, jamais à nous.",
    },
  ];
}

/** "**a** *b*" as bold and italic runs. */
export function avecEmphase(texte: string): ReactNode[] {
  return texte.split(/(\*\*[^*]+\*\*|\*[^*]+\*)/).map((morceau, i) => {
    if (morceau.startsWith('**') && morceau.endsWith('**') && morceau.length > 4) return <b key={i}>{morceau.slice(2, -2)}</b>;
    if (morceau.startsWith('*') && morceau.endsWith('*') && morceau.length > 2) return <i key={i}>{morceau.slice(1, -1)}</i>;
    return morceau;
  });
}

const ouvrir = (adresse: string) => (e: { preventDefault: () => void }) => {
  e.preventDefault();
  openPath(adresse).catch(() => {});
};

export function FaqCard() {
  const entrees = faqFacturation();
  const [ouvertes, setOuvertes] = useState<boolean[]>(() => entrees.map(() => false));
  const tout = ouvertes.every(Boolean);
  return (
    <Card
      title="Tout comprendre — questions fréquentes"
      subtitle="La réforme expliquée en français, sans jargon."
      action={
        <button type="button" className="g-btn g-btn-ghost" onClick={() => setOuvertes(entrees.map(() => !tout))}>
          {tout ? 'Tout replier' : 'Tout déplier'}
        </button>
      }
    >
      <div data-faq="" style={{ display: 'flex', flexDirection: 'column', gap: 6, fontSize: 13 }}>
        {entrees.map((e, i) => (
          <details
            key={e.question}
            open={ouvertes[i]}
            onToggle={(ev) => {
              const ouvert = (ev.currentTarget as HTMLDetailsElement).open;
              setOuvertes((o) => (o[i] === ouvert ? o : o.map((v, j) => (j === i ? ouvert : v))));
            }}
          >
            <summary style={{ cursor: 'pointer', fontWeight: 500 }}>{e.question}</summary>
            <p style={{ margin: '6px 0 6px 16px' }}>{avecEmphase(e.reponse)}</p>
          </details>
        ))}
        <p data-sources="" style={{ fontSize: 12, color: 'var(--g-ink-3)' }}>
          {'Sources officielles : '}
          <a href={LIEN_MINISTERE} onClick={ouvrir(LIEN_MINISTERE)}>
            {domaineDe(LIEN_MINISTERE)}
          </a>
          {' · '}
          <a href={LIEN_PLATEFORMES_AGREEES} onClick={ouvrir(LIEN_PLATEFORMES_AGREEES)}>
            liste officielle des plateformes agréées
          </a>
          {". Informations données à titre indicatif ; elles ne remplacent pas l'avis de votre expert-comptable."}
        </p>
      </div>
    </Card>
  );
}

export function NoteAutrePlateforme() {
  return (
    <div data-autre-plateforme="" style={{ display: 'flex', gap: 10, padding: 14, borderRadius: 10, background: 'var(--g-sunken)', fontSize: 13 }}>
      <Icon name="info" size={16} />
      <p style={{ margin: 0 }}>
        <b>Vous avez déjà une autre plateforme agréée</b>
        {' (via votre expert-comptable, votre banque, une autre application de facturation, un logiciel de caisse…) ? Gardez-la : exportez le Factur-X depuis vos factures (bouton '}
        <Icon name="globe" size={12} />
        {') et déposez-le chez elle. Ce PDF au format PDF/A-3 porte le XML CII (norme EN 16931), comme l\'exige le Factur-X.'}
      </p>
    </div>
  );
}
