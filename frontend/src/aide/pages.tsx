// The help pages: fixed text, with the figures that depend on the profile or
// come from the engines.
import type { ReactNode } from 'react';
import { Icon } from '../core/components/Icon';
import { LIMITE_VL_2026, LIMITE_VL_2027, PLAFOND_SECU, euros, type PageAide } from './sections';

export interface ContexteAide {
  regime: string;
  taux: string | null;
  collecteTva: boolean;
}

const T = ({ children }: { children: ReactNode }) => <h2 style={{ fontSize: 22, margin: '0 0 12px' }}>{children}</h2>;
const H = ({ children }: { children: ReactNode }) => <h3 style={{ fontSize: 16, margin: '18px 0 8px' }}>{children}</h3>;
const P = ({ children }: { children: ReactNode }) => <p style={{ fontSize: 13.5, lineHeight: 1.65, margin: '0 0 10px' }}>{children}</p>;

const TONS = {
  info: { background: 'var(--g-info-soft, var(--g-accent-soft))', color: 'var(--g-info-ink, var(--g-accent-ink))' },
  warn: { background: 'var(--g-pending-soft, #fdf3d8)', color: '#7a4b00' },
  ok: { background: 'var(--g-revenue-soft, #e3f5ea)', color: 'var(--g-revenue, #1f7a45)' },
};

function N({ ton = 'info', lead, children }: { ton?: keyof typeof TONS; lead?: string; children?: ReactNode }) {
  return (
    <div data-encart={ton} style={{ ...TONS[ton], display: 'flex', gap: 8, padding: '10px 12px', borderRadius: 8, margin: '10px 0', fontSize: 13.5, lineHeight: 1.6 }}>
      <Icon name={ton === 'ok' ? 'check' : 'info'} size={14} />
      <div>
        {lead && <b>{lead} </b>}
        {children}
      </div>
    </div>
  );
}

function Tab({ lignes }: { lignes: [ReactNode, ReactNode][] }) {
  return (
    <table className="g-table" style={{ width: '100%', margin: '6px 0 12px', fontSize: 13 }}>
      <tbody>
        {lignes.map(([a, b], i) => (
          <tr key={i}>
            <td style={{ width: '55%' }}>{a}</td>
            <td style={{ fontWeight: 600 }}>{b}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const L = ({ items, ordonnee }: { items: ReactNode[]; ordonnee?: boolean }) => {
  const Balise = ordonnee ? 'ol' : 'ul';
  return (
    <Balise style={{ fontSize: 13.5, lineHeight: 1.65, margin: '0 0 10px', paddingLeft: 22 }}>
      {items.map((x, i) => <li key={i}>{x}</li>)}
    </Balise>
  );
};

const MENTION_293B = '« TVA non applicable, art. 293 B du CGI »';
const SOCIETES = ['eurl', 'sarl', 'sasu', 'sas'];

export function pageAide(page: PageAide, c: ContexteAide): ReactNode {
  switch (page) {
    case 'micro':
      return (
        <>
          <T>L'auto-entrepreneur en 3 minutes</T>
          <P>La micro-entreprise est un régime fiscal et social simplifié : vous facturez en votre nom propre, vous déclarez à l'URSSAF le chiffre d'affaires encaissé, et un pourcentage fixe de ce chiffre est prélevé au titre des cotisations sociales.</P>
          <H>Les 4 réflexes</H>
          <Tab lignes={[
            ['Facturer correctement', 'Mentions obligatoires + numérotation séquentielle'],
            ['Déclarer le CA encaissé', "Pas le CA facturé — c'est ce que vous avez réellement reçu"],
            ['Payer les cotisations', 'Mensuel ou trimestriel selon votre choix'],
            ['Surveiller les plafonds', '83 600 € (services) ou 203 100 € (ventes)'],
          ]} />
          <N lead="Le bon état d'esprit :">
            à chaque facture payée, mettez de côté au moins {c.taux ? <b>{c.taux}</b> : 'vos cotisations'} plus une provision pour l'impôt sur le revenu, sur un compte séparé.
          </N>
        </>
      );
    case 'sasu': {
      const forme = c.regime === 'sas' ? 'SAS' : 'SASU';
      return (
        <>
          <T>{'La ' + forme + ' en 3 minutes'}</T>
          <P>La SASU (un seul associé) ou la SAS (plusieurs associés) est une société par actions simplifiée : vous en êtes le président et l'actionnaire, et son patrimoine est séparé du vôtre.</P>
          <H>Les 4 réflexes</H>
          <Tab lignes={[
            ['Compta double partie', 'Bilan + compte de résultat annuels. Expert-comptable conseillé (700-2000 €/an).'],
            ['Impôt sur les Sociétés (IS)', "15% jusqu'à 42 500 € de bénéfice (sous conditions PME), 25% au-delà."],
            ['Rémunération vs dividendes', 'Salaire (le net que vous touchez coûte environ 1,8 fois plus à la société) ou dividendes (PFU 31,4 % en 2026).'],
            ['TVA', 'Collectée et reversée dès le départ en règle générale ; la franchise en base reste possible sous les seuils.'],
          ]} />
          <N lead="Atout principal :">vos biens personnels sont séparés de ceux de la société.</N>
          <N ton="warn" lead="Inconvénient :">formalités administratives plus lourdes et frais annuels (comptabilité, dépôt des comptes).</N>
        </>
      );
    }
    case 'eurl':
      return (
        <>
          <T>{(c.regime === 'sarl' ? 'La SARL' : "L'EURL") + ' en 3 minutes'}</T>
          <P>L'EURL est une SARL à associé unique ; la SARL en compte plusieurs. Le patrimoine de la société est séparé du vôtre. Le gérant majoritaire est travailleur non salarié (TNS) ; le gérant minoritaire est assimilé salarié.</P>
          <H>Les 4 réflexes</H>
          <Tab lignes={[
            ['Compta double partie', 'Bilan + compte de résultat annuels. Expert-comptable conseillé.'],
            ['Impôt', "EURL à l'IR par défaut (option pour l'IS) ; SARL à l'IS par défaut."],
            ['Cotisations du gérant', "TNS : environ 40-45 % de la rémunération (ou du bénéfice à l'IR)."],
            ['TVA', 'Collectée et reversée en règle générale ; franchise en base possible sous les seuils.'],
          ]} />
          <N ton="warn" lead="Mode bêta :">les calculs pour les sociétés sont indicatifs ; faites valider les montants par un expert-comptable.</N>
        </>
      );
    case 'autre':
      return (
        <>
          <T>Votre statut</T>
          <P>La forme juridique de ce profil est « Autre » : Calvorin ne peut pas en déduire les règles de cotisations, d'impôt et de TVA. Choisissez votre forme dans « Paramètres → Facturation & légal ».</P>
          <N>Les devis, factures, clients et le suivi de la trésorerie fonctionnent quel que soit le statut. Seuls les écrans de calcul (URSSAF, impôts, TVA) dépendent du statut choisi.</N>
        </>
      );
    case 'ei': {
      const bnc = c.regime === 'ei-bnc-reel' || c.regime === 'liberal-bnc-reel';
      return (
        <>
          <T>L'Entreprise Individuelle en 3 minutes</T>
          <P>Au régime réel, vos cotisations et votre impôt portent sur votre bénéfice réel (recettes moins charges). Le bénéfice est déclaré chaque année sur la déclaration {bnc ? '2035 (BNC)' : '2031 (BIC)'}.</P>
          <H>Les 4 réflexes</H>
          <Tab lignes={[
            ['Tenir une compta', 'Livres comptables + bilan annuel. Expert-comptable conseillé.'],
            ['Déduire les charges réelles', 'Matériel, locaux, déplacements, sous-traitance, formation.'],
            ['Cotisations TNS', '~40-45% du bénéfice net. Acomptes provisionnels, puis régularisation annuelle.'],
            ['Pas de plafond CA', 'Mais TVA à facturer une fois les seuils de franchise dépassés (37 500 € services / 85 000 € ventes).'],
          ]} />
          <N lead="Avantage clé :">vous ne cotisez que sur votre bénéfice réel, après déduction de vos charges.</N>
          <N ton="warn" lead="Depuis 2022 :">votre patrimoine personnel est protégé automatiquement : seuls les biens utiles à l'activité répondent des dettes professionnelles.</N>
        </>
      );
    }
    case 'devis-facture':
      return (
        <>
          <T>Devis vs Facture</T>
          <H>Le devis (estimate)</H>
          <P>Le devis est une offre chiffrée ; il n'a aucune valeur fiscale tant qu'il n'est pas signé. Une fois signé par le client, il devient un contrat, et vous pouvez facturer un acompte.</P>
          <H>La facture (invoice)</H>
          <P>La facture est le document légal de la vente : elle est émise après la prestation (ou à l'acceptation, pour un acompte).</P>
          <N ton="warn" lead="Règle d'or :">une facture ne se modifie ni ne se supprime jamais. Émettez un avoir, puis une facture corrigée : la numérotation reste continue.</N>
          <H>Le cycle complet</H>
          <P>1. Devis → 2. Acceptation → 3. (Acompte facturé si demandé) → 4. Prestation réalisée → 5. Facture finale → 6. Encaissement → 7. CA déclaré à l'URSSAF.</P>
        </>
      );
    case 'declarations':
      return (
        <>
          <T>Déclarations URSSAF</T>
          <P>Le chiffre d'affaires encaissé (et non facturé) se déclare sur le site autoentrepreneur.urssaf.fr, qui prélève ensuite les cotisations.</P>
          <H>Cadence : mensuelle ou trimestrielle ?</H>
          <P>La déclaration est mensuelle par défaut ; elle peut être trimestrielle si vous le demandez dans le mois qui suit le début d'activité. Un changement de périodicité se demande avant le 31 octobre pour l'année suivante (fiche service-public F23257).</P>
          <Tab lignes={[
            ['Mensuelle', '12 déclarations / an. Échéance : dernier jour du mois M+1'],
            ['Trimestrielle T1', 'Janv → mars. Échéance : 30 avril'],
            ['Trimestrielle T2', 'Avr → juin. Échéance : 31 juillet'],
            ['Trimestrielle T3', 'Juil → sept. Échéance : 31 octobre'],
            ['Trimestrielle T4', 'Oct → déc. Échéance : 31 janvier'],
          ]} />
          <N>Vous ne saisissez que le chiffre d'affaires sur le site de l'URSSAF : les cotisations ({c.taux ?? 'le taux de votre activité'}, plus la contribution à la formation professionnelle, et l'impôt en cas de versement libératoire) sont calculées par le site.</N>
          <H>Première déclaration</H>
          <P>La première déclaration est reportée à la fin du 3e mois qui suit l'immatriculation, ou à la fin du trimestre civil suivant.</P>
          <H>Retards</H>
          <P>Chaque déclaration manquante coûte 60,10 €, plus 5 % par déclaration mensuelle manquante ou 15 % par déclaration trimestrielle, et les cotisations sont calculées sur une base forfaitaire (fiche F23257).</P>
        </>
      );
    case 'plafonds':
      return (
        <>
          <T>Plafonds et seuils 2026</T>
          <H>Plafond annuel de chiffre d'affaires</H>
          <Tab lignes={[
            ['Vente de marchandises, restauration, hébergement (BIC ventes)', '203 100 €'],
            ['Prestations de services BIC (commerciales)', '83 600 €'],
            ['Prestations de services BNC (libérales)', '83 600 €'],
          ]} />
          <N ton="warn" lead="Dépassement 2 années consécutives">: vous sortez automatiquement du régime micro au 1er janvier suivant.</N>
          <H>Activité mixte : services + ventes ?</H>
          <P>Une micro-entreprise peut exercer plusieurs activités : chacune est déclarée à son propre taux et reportée dans ses propres cases de la 2042-C-PRO (5KO, 5KP, 5HQ sans versement libératoire ; 5TA, 5TB, 5TE avec). Créez une activité par type dans « Paramètres → Activités ».</P>
          <N ton="warn" lead="Limite actuelle de Calvorin :">une facture appartient à une seule activité ; émettez des factures séparées par catégorie.</N>
          <N lead="Plafond global en cas d'activité mixte :">le total doit rester sous 203 100 €, dont les services sous 83 600 €.</N>
          <H>Seuils de franchise en base de TVA</H>
          <P>Deux seuils s'appliquent : le seuil de base et le seuil majoré (fiche F21746).</P>
          <Tab lignes={[
            ['Ventes — seuil de base', '85 000 €'],
            ['Ventes — seuil majoré', '93 500 €'],
            ['Services / BNC — seuil de base', '37 500 €'],
            ['Services / BNC — seuil majoré', '41 250 €'],
          ]} />
          <N lead="Si votre CA dépasse le seuil de base">: la TVA est due au 1er janvier de l'année suivante ; au-delà du seuil majoré, elle est due dès le jour du dépassement. En activité mixte, le total doit rester sous le seuil des ventes, et les services sous le seuil des services.</N>
        </>
      );
    case 'cotis-sasu':
      return (
        <>
          <T>Charges et cotisations en SASU / SAS</T>
          <H>Vous, président : assimilé salarié</H>
          <P>Votre salaire supporte environ 22 % de cotisations côté salarié et 40 à 45 % côté employeur : un salaire net de 1 000 € coûte environ 1 800 € à la société.</P>
          <H>Pas de salaire = pas de cotisations</H>
          <P>Les dividendes supportent la flat tax (PFU) de 31,4 % en 2026 : 12,8 % d'impôt + 18,6 % de prélèvements sociaux.</P>
          <H>L'impôt sur les bénéfices (IS)</H>
          <P>15 % jusqu'à 42 500 € de bénéfice, puis 25 %. Acomptes trimestriels en mars, juin, septembre et décembre, solde en mai de l'année suivante.</P>
          <N lead="Arbitrage rémunération vs dividendes :">le salaire ouvre des droits (retraite, maladie), les dividendes aucun. Le président n'a pas d'assurance chômage sans contrat de travail distinct.</N>
        </>
      );
    case 'cotis-eurl':
      return (
        <>
          <T>Charges et cotisations en EURL</T>
          <P>L'EURL est à l'impôt sur le revenu par défaut, avec une option possible pour l'impôt sur les sociétés. Le gérant majoritaire est travailleur non salarié.</P>
          <H>Cotisations TNS du gérant</H>
          <P>Environ 40-45% de la rémunération nette ou du bénéfice, par acomptes trimestriels puis régularisation annuelle.</P>
          <N lead="Atout TNS :">les cotisations sont plus légères que celles d'un assimilé salarié, pour une protection sociale moindre.</N>
        </>
      );
    case 'cotis-ei':
      return (
        <>
          <T>Cotisations en EI au réel</T>
          <P>Les cotisations portent sur le bénéfice réel ; des cotisations minimales restent dues même avec un bénéfice faible ou nul (détails sur urssaf.fr).</P>
          <H>Taux global indicatif</H>
          <Tab lignes={[
            ['Maladie-maternité', '~6,5%'],
            ['Retraite de base + complémentaire', '~17,75%'],
            ['Allocations familiales', '0 à 3,1% selon revenu'],
            ['CSG-CRDS', '9,7%'],
            ['Formation professionnelle', '0,25%'],
            ['Total approximatif', '~40 à 45% du bénéfice net'],
          ]} />
          <H>Calendrier</H>
          <P>Acomptes trimestriels calculés sur le revenu de l'année N-2, puis régularisation après la déclaration 2031 ou 2035 de mai N+1.</P>
          <N ton="warn" lead="Première année :">mettez de côté environ 40 % du bénéfice.</N>
          <H>Caisses de retraite des professions libérales</H>
          <Tab lignes={[
            ['CIPAV', 'Architectes, géomètres-experts, ingénieurs-conseils, ostéopathes, psychologues, ergothérapeutes, diététiciens…'],
            ['CARMF', 'Médecins'],
            ['CARPV', 'Vétérinaires'],
            ['CARCDSF', 'Chirurgiens-dentistes, sages-femmes'],
            ['CNBF', 'Avocats'],
            ['CAVEC', 'Experts-comptables, commissaires aux comptes'],
          ]} />
          <P>Exemple de la CIPAV : retraite de base à 8,23 % jusqu'à un plafond de la sécurité sociale ({euros(PLAFOND_SECU)} en 2026), puis 1,87 % jusqu'à cinq plafonds ({euros(5 * PLAFOND_SECU)}) ; retraite complémentaire par tranches de 4 % à 8 % ; invalidité-décès forfaitaire.</P>
          <N ton="warn" lead="Consultants, coachs, designers, formateurs…">: votre caisse dépend du code exact de votre activité.</N>
          <N lead="Mention obligatoire">: les professions réglementées indiquent leur assurance de responsabilité civile professionnelle sur leurs devis et factures.</N>
        </>
      );
    case 'cotis-micro':
      return (
        <>
          <T>Cotisations et taux 2026</T>
          <P>Les cotisations sont calculées sur le chiffre d'affaires encaissé, pas sur le bénéfice.</P>
          <H>Taux applicables (sans ACRE)</H>
          <Tab lignes={[
            ['Vente de marchandises BIC', '12,3 %'],
            ['Prestations de services BIC (commerciales)', '21,2 %'],
            ['Prestations de services BNC (libéral)', '25,6 %'],
            ['Activités libérales réglementées (CIPAV)', '23,2 %'],
          ]} />
          <H>Contribution à la formation professionnelle (CFP)</H>
          <Tab lignes={[['Commerçant', '0,1 %'], ['Profession libérale', '0,2 %'], ['Artisan', '0,3 %']]} />
          <H>Versement libératoire de l'impôt sur le revenu (optionnel)</H>
          <P>Possible si le revenu fiscal de référence du foyer de l'année N-2 ne dépasse pas {euros(LIMITE_VL_2026)} par part pour une option en 2026 ({euros(LIMITE_VL_2027)} pour 2027). L'option se demande avant le 30 septembre pour l'année suivante, ou dans les trois mois de la création ; elle est désactivée par défaut.</P>
          <Tab lignes={[['Vente de marchandises', '1 %'], ['Prestations de services BIC', '1,7 %'], ['Prestations de services BNC', '2,2 %']]} />
          <N>Avantage : pas de mauvaise surprise à l'impôt. Inconvénient : si vous êtes peu imposable (foyer modeste), c'est moins intéressant.</N>
        </>
      );
    case 'tva-societe':
      return (
        <>
          <T>TVA en société (SASU / SAS / EURL / SARL)</T>
          <P>Les sociétés collectent généralement la TVA, mais la franchise en base s'applique aussi à elles sous les seuils (37 500 € services, 85 000 € ventes ; seuils majorés 41 250 € / 93 500 €), avec la mention {MENTION_293B} (fiche F21746). Détails sur impots.gouv.fr.</P>
          <H>Taux principaux</H>
          <Tab lignes={[
            ['Taux normal', '20%'],
            ['Taux intermédiaire (restauration, transport, travaux logement, médicaments non remboursables)', '10%'],
            ['Taux réduit (alimentation, livres, énergie, abonnements)', '5,5%'],
            ['Taux super-réduit (presse, médicaments remboursables)', '2,1%'],
          ]} />
          <H>Vos déclarations</H>
          <P>Jusqu'à l'exercice 2026 : réel normal avec CA3 mensuelle ou trimestrielle, ou régime simplifié avec CA12 annuelle et deux acomptes.</P>
          <N ton="warn" lead="Réforme au 1er janvier 2027 :">le régime simplifié de TVA disparaît. La dernière CA12 (exercice 2026) se dépose début mai 2027 ; plus d'acomptes de juillet et décembre 2027 ; CA3 ensuite. Vérifiez votre périodicité sur impots.gouv.fr.</N>
          <N lead="Avantage :">la TVA payée sur vos achats est récupérée.</N>
        </>
      );
    case 'tva-ei':
      return (
        <>
          <T>TVA en EI au réel</T>
          <P>Les seuils de franchise sont les mêmes qu'en micro : au-delà du seuil de base, TVA au 1er janvier suivant ; au-delà du seuil majoré, dès le jour du dépassement. Détails sur impots.gouv.fr.</P>
          <H>Régimes de déclaration</H>
          <Tab lignes={[
            ['Franchise en base', '< seuils — pas de TVA collectée ni récupérée'],
            ["Réel simplifié (jusqu'à l'exercice 2026)", 'Au-dessus de la franchise et sous le seuil du réel normal (254 000 € en services, seuil plus élevé en ventes) — CA12 annuelle + acomptes'],
            ['Réel normal', 'Au-delà — CA3 mensuelle ou trimestrielle'],
          ]} />
          <N ton="warn" lead="Réforme au 1er janvier 2027 :">fin du régime simplifié : déclarations CA3 ensuite.</N>
          <N ton="warn" lead="Tant que vous êtes sous les seuils :">indiquez la mention d'exonération ; retirez-la et facturez la TVA dès qu'elle est due.</N>
        </>
      );
    case 'tva-micro':
      return (
        <>
          <T>TVA et franchise en base</T>
          <P>Sous les seuils, un micro-entrepreneur ne facture pas de TVA et doit porter la mention suivante ; il ne récupère pas la TVA sur ses achats. Détails sur impots.gouv.fr.</P>
          <N>{MENTION_293B}</N>
          <H>Dépassement des seuils</H>
          <P>Seuil de base (37 500 € services / 85 000 € ventes) : TVA au 1er janvier de l'année suivante. Seuil majoré (41 250 € / 93 500 €) : dès le jour du dépassement (fiche F21746). Il faut alors :</P>
          <L items={[
            'Demander un numéro de TVA intracommunautaire à votre SIE',
            'Facturer la TVA (généralement 20%) à vos clients',
            "Reverser la TVA collectée à l'État (déclarations CA3, ou CA12 jusqu'à l'exercice 2026)",
            'Retirer la mention « TVA non applicable » de vos factures',
          ]} />
        </>
      );
    case 'mentions': {
      const societe = SOCIETES.includes(c.regime);
      return (
        <>
          <T>Mentions obligatoires sur facture</T>
          <P>Une facture entre professionnels doit comporter :</P>
          <L items={[
            <><b>Émetteur</b> : {societe ? 'dénomination sociale, forme juridique et capital, adresse, SIREN, RCS' : <>nom et prénom suivis de « Entrepreneur individuel » ou « EI », adresse, SIREN, SIRET, code APE</>}</>,
            <><b>Client</b> : nom et adresse</>,
            <><b>Numéro de facture</b> : unique et continu (ex. 2026-0001)</>,
            <><b>Date d'émission</b> et <b>date de la vente ou de la prestation</b></>,
            <><b>Désignation détaillée</b> des produits ou services</>,
            <><b>Quantité, prix unitaire HT, taux de TVA</b></>,
            c.collecteTva ? <><b>numéro de TVA intracommunautaire</b> et montant de TVA par taux</> : <>la mention <b>{MENTION_293B}</b></>,
            <><b>Date de règlement</b> et <b>taux des pénalités de retard</b></>,
            <>la mention <b>« Escompte pour règlement anticipé : néant »</b></>,
            <><b>Indemnité forfaitaire de 40 €</b> pour frais de recouvrement (clients professionnels uniquement)</>,
            <>pour les métiers du bâtiment : <b>l'assurance décennale</b> (assureur, contrat, couverture géographique)</>,
          ]} />
          <N lead="Facturation électronique :">quatre nouvelles mentions sur les factures entre entreprises, dès le 1er septembre 2026 pour les grandes et moyennes entreprises et le 1er septembre 2027 pour les petites : le SIREN du client, l'adresse de livraison si elle diffère, la nature de l'opération, l'option pour la TVA sur les débits (fiche F31808).</N>
          <N ton="warn" lead="Conservation :">gardez factures, devis acceptés et justificatifs d'achat pendant 10 ans.</N>
        </>
      );
    }
    case 'bilan':
      return (
        <>
          <T>Bilan annuel et compte de résultat</T>
          <P>Une société tient une comptabilité en partie double et dépose ses comptes chaque année.</P>
          <H>Le compte de résultat</H>
          <P>Il résume l'exercice : produits (ventes) moins charges (achats, salaires, impôts) donnent le résultat, bénéfice ou perte.</P>
          <H>Le bilan</H>
          <P>Il photographie le patrimoine à la clôture : ce que la société possède (actif) et ce qu'elle doit (passif et capitaux propres).</P>
          <N lead="Délais légaux :">exercice de 12 mois, approbation des comptes dans les 6 mois de la clôture, dépôt dans le mois qui suit l'approbation (deux mois en dépôt électronique).</N>
          <N ton="warn" lead="Expert-comptable très recommandé.">Comptez 700 à 2 000 € par an : Calvorin prépare les chiffres, l'expert-comptable signe la liasse 2065.</N>
        </>
      );
    case 'app':
      return (
        <>
          <T>Comment utiliser Calvorin</T>
          <H>Le flux quotidien</H>
          <L ordonnee items={[
            'Créez un devis dans « Devis → Nouveau devis ».',
            'Quand le client accepte, passez-le au statut « Accepté ».',
            'Cliquez « Convertir en facture » pour émettre la facture.',
            'Au paiement, marquez la facture « Payée » avec la date d\'encaissement : le revenu est créé dans le hub revenus.',
            "Dans l'écran URSSAF, utilisez « Déclarer sur URSSAF » puis « Marquer comme payée ».",
          ]} />
          <H>Pour les revenus passifs</H>
          <P>Un revenu sans facture se saisit dans « Hub revenus → Saisir un revenu ». Ne ressaisissez jamais une facture déjà marquée payée.</P>
          <H>Sauvegarde</H>
          <P>Tout est stocké sur votre ordinateur. Téléchargez une sauvegarde dans « Paramètres → Sauvegarde & données → Télécharger la sauvegarde ».</P>
          <H>Multi-entreprises</H>
          <P>Ajoutez un profil dans « Paramètres → Profils → Créer le profil » et passez de l'un à l'autre avec le sélecteur en haut de la barre latérale.</P>
        </>
      );
    case 'agentique':
      return (
        <>
          <T>Le mode agentique</T>
          <P>Dans « Calvorin AI », l'interrupteur « Mode agentique » permet à l'assistant d'agir dans le programme.</P>
          <H>Ce que l'IA peut faire</H>
          <P>Une cinquantaine d'outils : les lectures s'exécutent seules, les modifications demandent votre validation explicite.</P>
          <Tab lignes={[
            ['list_clients · list_quotes · list_invoices · list_expenses', 'Auto · sans confirmation'],
            ['get_profile · summarize_revenue · tva_summary · bilan_summary', 'Auto · sans confirmation'],
            ['create_client · create_quote · create_revenue · create_expense', 'Validation requise'],
            ['convert_quote_to_invoice · mark_invoice_paid · declare_urssaf', 'Validation requise'],
          ]} />
          <N ton="warn" lead="Une facture émise est scellée :">toute correction passe par un avoir.</N>
          <H>Comment ça marche</H>
          <L ordonnee items={[
            'Vous tapez ou dictez votre demande.',
            "L'assistant lit automatiquement les données utiles.",
            'Une modification proposée apparaît dans un encadré jaune avec ses paramètres JSON exacts.',
            'Vous cliquez « Valider et exécuter » ou « Refuser ».',
            "L'assistant confirme ce qui a été fait.",
          ]} />
          <H>Exemples d'utilisation</H>
          <L items={[
            "« Quel est mon total facturé cette année ? »",
            "« Crée le client Atelier Durand, contact Marie Durand, à Lyon. »",
            "« Liste les devis en attente d'acceptation. »",
            "« Enregistre 350 € de revenus marketplace pour mai. »",
          ]} />
          <N lead="Sécurité.">Aucune modification sans validation ; tout est consigné dans la conversation ; les lectures ne changent rien.</N>
          <H>Quel modèle est utilisé ?</H>
          <P>Rien à choisir : Calvorin utilise un modèle léger pour corriger les textes et un modèle plus puissant pour piloter les documents, ce qui permet d'améliorer la qualité ou le coût sans mise à jour du programme.</P>
        </>
      );
    case 'cas-pratique':
      return (
        <>
          <T>Cas pratique : la sous-traitance</T>
          <N ton="warn" lead="Scénario.">Vous facturez 5 500 € à un client et versez 1 700 € à un sous-traitant. Quel chiffre d'affaires déclarer ?</N>
          <H>La réponse</H>
          <P>Les 5 500 € en entier : le régime micro fonctionne sur les recettes brutes, la sous-traitance n'est pas déductible.</P>
          <H>Conséquences</H>
          <Tab lignes={[
            ["CA déclaré à l'URSSAF", '5 500 €'],
            ['Cotisations sociales (exemple : services BIC à 21,2 % — votre taux peut différer)', '5 500 × 21,2 % = 1 166 €'],
            ['Versé au sous-traitant', '1 700 €'],
            ['Reste pour vous (avant impôt sur le revenu)', '5 500 - 1 166 - 1 700 = 2 634 €'],
          ]} />
          <N lead="L'intuition à avoir.">Votre marge effective n'est que d'environ 48 %.</N>
          <H>Quand basculer en société (SASU / EURL) ?</H>
          <P>Quand vos charges réelles dépassent l'abattement forfaitaire : 34 % en BNC, 50 % en BIC services, 71 % en BIC ventes (ici 31 %). Voir la section « Quand changer de statut ».</P>
        </>
      );
    case 'is':
      return (
        <>
          <T>Impôt sur les Sociétés (IS)</T>
          <P>L'IS porte sur le bénéfice fiscal de la société, à taux fixes.</P>
          <H>Taux 2026</H>
          <Tab lignes={[["Bénéfice jusqu'à 42 500 €", '15% (taux réduit PME)'], ['Bénéfice au-delà de 42 500 €', '25% (taux normal)']]} />
          <H>Calendrier de paiement</H>
          <L items={['Acompte 1 : 15 mars', 'Acompte 2 : 15 juin', 'Acompte 3 : 15 septembre', 'Acompte 4 : 15 décembre', 'Solde : avant le 15 mai N+1 (clôture 31 décembre)']} />
          <N lead="Dividendes versés à vous (président) :">PFU de 31,4 % en 2026, ou barème progressif sur option.</N>
        </>
      );
    case 'impots-eurl':
      return (
        <>
          <T>Impôts en EURL</T>
          <P>Par défaut, le bénéfice est imposé à l'impôt sur le revenu dans la catégorie du gérant ; l'impôt sur les sociétés est possible sur option.</P>
          <H>EURL à l'IR (par défaut)</H>
          <P>Le bénéfice s'ajoute à vos revenus sur la déclaration 2042-C-PRO, au barème progressif : 0 %, 11 %, 30 %, 41 %, 45 %.</P>
          <H>EURL à l'IS (sur option)</H>
          <P>15 % jusqu'à 42 500 €, 25 % au-delà. Les dividendes au-delà de 10 % du capital supportent les cotisations TNS, le reste le PFU de 31,4 % en 2026.</P>
        </>
      );
    case 'impots-ei':
      return (
        <>
          <T>Impôts en EI au réel</T>
          <P>Le bénéfice est soumis à l'impôt sur le revenu, dans la catégorie BIC ou BNC.</P>
          <H>BIC : déclaration 2031</H>
          <P>À déposer au plus tard le 2e jour ouvré suivant le 1er mai N+1 (15 jours de plus en ligne). Bénéfice = recettes − charges déductibles et amortissements.</P>
          <H>BNC : déclaration 2035</H>
          <P>Même principe, en comptabilité de trésorerie (recettes encaissées, dépenses payées).</P>
          <N lead="Option IS possible">depuis 2022, mais lourde et irrévocable.</N>
        </>
      );
    case 'ir-micro':
      return (
        <>
          <T>Impôt sur le revenu</T>
          <P>Deux façons de payer l'impôt, choisies à la création et modifiables chaque année (demande avant le 30 septembre, ou dans les trois mois de la création). Détails sur impots.gouv.fr.</P>
          <H>Option 1 : régime classique (par défaut)</H>
          <P>Vous déclarez chaque année votre chiffre d'affaires sur la 2042-C-PRO ; un abattement forfaitaire s'applique.</P>
          <Tab lignes={[
            ['Vente de marchandises', 'Abattement 71% (CA imposable = 29% du CA)'],
            ['Services BIC', 'Abattement 50%'],
            ['Services BNC (libéral)', 'Abattement 34%'],
          ]} />
          <N lead="Exemple.">30 000 € de CA en BNC donnent 19 800 € imposables.</N>
          <H>Option 2 : versement libératoire</H>
          <P>L'impôt est payé avec les cotisations, à un taux fixe ; Calvorin l'affiche quand l'option est cochée dans les paramètres.</P>
          <Tab lignes={[['Vente de marchandises', '1 % du CA'], ['Services BIC', '1,7 % du CA'], ['Services BNC (libéral)', '2,2 % du CA']]} />
          <N ton="warn" lead="Condition d'éligibilité.">Revenu fiscal de référence N-2 inférieur à {euros(LIMITE_VL_2026)} par part pour une option en 2026, soit {euros(LIMITE_VL_2026 * 1.5)} pour 1,5 part et {euros(LIMITE_VL_2026 * 2)} pour 2 parts ; {euros(LIMITE_VL_2027)} par part pour 2027.</N>
          <H>Lequel choisir ?</H>
          <P>Le versement libératoire devient intéressant à partir d'un taux marginal d'imposition de 11 %.</P>
          <N ton="ok" lead="Indicateur pratique.">Si votre foyer n'est pas imposable, restez au régime classique.</N>
          <H>Et la CSG-CRDS ?</H>
          <P>Elle est déjà comprise dans le taux de cotisation micro.</P>
        </>
      );
    case 'limites':
      return (
        <>
          <T>Quand changer de statut</T>
          <H>Signal 1 : vous frôlez le plafond</H>
          <P>83 600 € en services, 203 100 € en ventes.</P>
          <H>Signal 2 : vous avez beaucoup de charges</H>
          <P>Au-delà de l'abattement de 34 % ou 50 %, le régime réel devient plus intéressant.</P>
          <H>Signal 3 : vous voulez vous associer</H>
          <P>La micro-entreprise n'a qu'un seul titulaire : une société permet d'accueillir des associés.</P>
          <H>Signal 4 : vous avez besoin de crédibilité ou de levée de fonds</H>
          <P>Banques, grands comptes et investisseurs préfèrent souvent une société.</P>
          <H>Comparatif rapide</H>
          <Tab lignes={[
            ['Auto-entrepreneur (micro)', 'Simple · pas de charges déductibles · plafonné'],
            ['EI au réel', 'Charges déductibles · pas de plafond · compta simplifiée'],
            ['EURL', 'IS ou IR · 1 associé · responsabilité limitée'],
            ['SASU', 'IS · 1 associé · dividendes · charges sociales sur rémunération'],
            ['SAS / SARL', 'Plusieurs associés · capital · investisseurs'],
          ]} />
          <N>Comparez avant de changer, avec un expert-comptable (environ 80 € de l'heure) ou Calvorin AI.</N>
        </>
      );
  }
}
