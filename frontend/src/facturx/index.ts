// Factur-X: the CII XML (EN 16931 level, French rules) of an issued invoice
// or credit note. Loaded on first use; throws one French sentence when the
// document could not pass the official rules.
import { codePays, codeUnite } from '../domaine/plateforme/support';
import { montantsFacture, tauxLigneFacture, tvaDeFacture } from '../domaine/ventes/montants';
import { CARACTERE_NUMERO_ADMIS } from '../domaine/ventes/numerotation';
import type { InvoiceRecord, LineRecord } from '../domaine/ventes/records';
import type { ProfileRecord } from '../core/profiles/profil';
import {
  centimes,
  date102,
  documentXml,
  deuxDecimales,
  ecrireCentimes,
  ecrireQuantite,
  feuille,
  groupe,
  type Element,
} from './xml';

export interface AcheteurFacturX {
  name: string;
  siren?: string;
  address?: string;
  city?: string;
  postal?: string;
  country?: string;
}

export interface OptionsFacturX {
  dateReference?: string;
}

// Kept here so that the module needs no other table to tell export from intra-EU.
const UE = new Set([
  'AT', 'BE', 'BG', 'HR', 'CY', 'CZ', 'DK', 'EE', 'FI', 'FR', 'DE', 'GR', 'HU', 'IE',
  'IT', 'LV', 'LT', 'LU', 'MT', 'NL', 'PL', 'PT', 'RO', 'SK', 'SI', 'ES', 'SE',
]);

const RAISON_FRANCHISE = 'TVA non applicable, article 293 B du CGI';
const RAISON_EXPORT = "Exportation hors de l'Union européenne — exonération (article 262 I du CGI)";

const MOYENS: Record<string, { code: string; texte: string }> = {
  virement: { code: '30', texte: 'Virement bancaire' },
  cheque: { code: '20', texte: 'Chèque' },
  'espèces': { code: '10', texte: 'Espèces' },
  cb: { code: '48', texte: 'Carte bancaire' },
  lcr: { code: '70', texte: 'Lettre de change relevé' },
};
const MOYEN_AUTRE = MOYENS.virement;

const PREFIXE = 'Impossible de générer le Factur-X : ';
const PARAMETRES = 'Paramètres → Configuration de l\'entreprise';

// Invoice numbers the French rules accept: letters, digits, + - _ /, at most 35.
const LONGUEUR_NUMERO = 35;

const texte = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v));
const chiffres = (v: unknown): string => texte(v).replace(/\D/g, '');
const sirenDe = (v: unknown): string | undefined => {
  const d = chiffres(v);
  return d.length === 9 ? d : d.length === 14 ? d.slice(0, 9) : undefined;
};

const NOMBRE_FR = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 3 });
const nombreFr = (n: number): string => NOMBRE_FR.format(n);

function refuserNumero(numero: string, quoi: string): void {
  const s = numero;
  if (s.trim() === '') {
    throw new Error(`${PREFIXE}${quoi} n'a pas de numéro. Les règles françaises de la facturation électronique (règle BR-FR-01) exigent un numéro.`);
  }
  const interdit = Array.from(s).find((c) => !CARACTERE_NUMERO_ADMIS.test(c));
  if (interdit !== undefined) {
    const nom = /\s/.test(interdit) ? 'espace' : `« ${interdit} »`;
    throw new Error(
      `${PREFIXE}${quoi} « ${s} » contient le caractère ${nom}, que les règles françaises de la facturation électronique interdisent dans un numéro (règle BR-FR-02 : lettres, chiffres et + - _ / seulement). ` +
        'Un numéro émis ne peut plus changer : établissez un avoir, puis une nouvelle facture avec un préfixe sans ce caractère (Paramètres → Facturation & légal).',
    );
  }
  if (s.length > LONGUEUR_NUMERO) {
    throw new Error(
      `${PREFIXE}${quoi} « ${s} » dépasse ${LONGUEUR_NUMERO} caractères, la longueur que les règles françaises de la facturation électronique admettent (règle BR-FR-01). ` +
        'Un numéro émis ne peut plus changer : établissez un avoir, puis une nouvelle facture avec un préfixe plus court (Paramètres → Facturation & légal).',
    );
  }
}

interface Adresse {
  ligne: string;
  codePostal?: string;
  ville?: string;
}

function decouperAdresse(adresse: string): Adresse {
  const parties = adresse.split(/\s*[\n,]\s*/).filter((p) => p !== '');
  const ligne = adresse.replace(/\s*\n\s*/g, ', ');
  const dernier = parties.length >= 2 ? /^(\d{5})\s+(.+)$/.exec(parties[parties.length - 1]) : null;
  if (!dernier) return { ligne };
  return { ligne: parties.slice(0, -1).join(', '), codePostal: dernier[1], ville: dernier[2] };
}

interface Groupe {
  categorie: string;
  taux: number;
  base: number;
  tva: number;
}

export function generateFacturXXml(
  facture: InvoiceRecord,
  profil: ProfileRecord,
  acheteur: AcheteurFacturX,
  options: OptionsFacturX = {},
): string {
  // 1. Regime and kind.
  const regime = tvaDeFacture(facture, profil);
  const avoir = facture.doc_type === 'avoir';
  const typeCode = avoir ? '381' : '380';
  const genre = avoir ? 'avoir' : 'facture';

  // 2-3. Lines and buyer name.
  const items: LineRecord[] = Array.isArray(facture.items) ? facture.items : [];
  if (items.length === 0) {
    throw new Error(
      `${PREFIXE}cette ${genre} ne comporte aucune ligne. La norme EN 16931 (règle BR-16) exige au moins une ligne de facturation. Ajoutez une ligne, puis relancez l'export.`,
    );
  }
  const sansDesignation = items.findIndex((l) => texte(l?.label).trim() === '');
  if (sansDesignation >= 0) {
    throw new Error(
      `${PREFIXE}la ligne ${sansDesignation + 1} de cette ${genre} n'a pas de désignation. La norme EN 16931 (règle BR-25) exige le nom de chaque article ou service facturé. ` +
        (avoir
          ? "Établissez un nouvel avoir dont chaque ligne a une désignation, puis relancez l'export."
          : "Un document émis ne peut plus changer : établissez un avoir, puis une nouvelle facture dont chaque ligne a une désignation."),
    );
  }
  const nomAcheteur = texte(acheteur?.name).trim();
  if (nomAcheteur === '') {
    throw new Error(
      `${PREFIXE}le nom du client est vide. La norme EN 16931 (règle BR-18) exige le nom de l'acheteur. Complétez la fiche client, puis relancez l'export.`,
    );
  }
  const numero = texte(facture.number);
  refuserNumero(numero, avoir ? 'le numéro de cet avoir' : 'le numéro de cette facture');

  if (texte(profil.name).trim() === '') {
    throw new Error(
      `${PREFIXE}le nom de votre entreprise n'est pas renseigné. La norme EN 16931 (règle BR-06) exige le nom du vendeur. Renseignez-le dans ${PARAMETRES}, puis relancez l'export.`,
    );
  }

  // 4. Seller SIREN.
  const idVendeur = texte(profil.siren).trim() !== '' ? texte(profil.siren) : texte(profil.siret);
  const sirenVendeur = sirenDe(idVendeur);
  if (!sirenVendeur) {
    if (idVendeur.trim() !== '') {
      throw new Error(
        `${PREFIXE}le SIRET/SIREN « ${idVendeur.trim()} » ne contient pas 9 chiffres (SIREN) ni 14 (SIRET). Corrigez-le dans ${PARAMETRES}.`,
      );
    }
    throw new Error(
      `${PREFIXE}votre SIRET n'est pas renseigné. Il sert d'identification légale ET d'adresse de réception dans l'annuaire officiel. Renseignez-le dans ${PARAMETRES}.`,
    );
  }

  // 5. Working lines: a credit note is written with positive amounts.
  const montantLigne = (l: LineRecord): number => {
    const m = typeof l.total === 'number' ? l.total : (Number(l.qty) || 0) * (Number(l.unit_price) || 0);
    return m === 0 ? 0 : m;
  };
  const lignes = items.map((l) =>
    avoir ? { ...l, unit_price: Math.abs(Number(l.unit_price) || 0), total: Math.abs(montantLigne(l)) } : l,
  );

  // 6. Buyer country and SIREN.
  const pays = codePays(acheteur.country);
  const idAcheteur = texte(acheteur.siren).trim() !== '' ? texte(acheteur.siren) : texte(facture.client_siren);
  let sirenAcheteur: string | undefined;
  if (pays === 'FR') {
    sirenAcheteur = sirenDe(idAcheteur);
    if (!sirenAcheteur && idAcheteur.trim() !== '') {
      throw new Error(
        `${PREFIXE}le SIRET/SIREN du client « ${nomAcheteur} » (« ${idAcheteur.trim()} ») ne contient pas 9 chiffres (SIREN) ni 14 (SIRET). Une adresse de routage erronée enverrait la facture chez quelqu'un d'autre — ou nulle part. Ouvrez la fiche client et retapez le SIRET sans espaces ni points, puis relancez l'export.`,
      );
    }
    if (!sirenAcheteur) {
      throw new Error(
        `${PREFIXE}le client « ${nomAcheteur} » n'a pas de SIREN. La règle BR-FR-12 exige l'adresse de facturation électronique de l'acheteur (son SIREN). S'il s'agit d'une entreprise, renseignez son SIREN dans sa fiche client ; s'il s'agit d'un particulier, le Factur-X ne s'applique pas : envoyez-lui le PDF classique de la facture.`,
      );
    }
  }

  // 7-8. Document category and the seller's tax registration.
  const tvaVendeur = texte(profil.tva_intracom).trim();
  const siretVendeur = texte(profil.siret);
  const categorie = !regime.collecte ? 'E' : UE.has(pays) ? 'S' : 'G';
  const raison = categorie === 'E' ? RAISON_FRANCHISE : categorie === 'G' ? RAISON_EXPORT : undefined;
  if ((categorie === 'S' || categorie === 'G') && tvaVendeur === '') {
    throw new Error(
      `${PREFIXE}cette facture comporte de la TVA, mais votre numéro de TVA intracommunautaire n'est pas renseigné. La norme l'exige (règle BR-S-02) et il doit de toute façon figurer sur vos factures dès que vous facturez la TVA. Renseignez-le dans ${PARAMETRES} (il vous est attribué par votre service des impôts).`,
    );
  }
  if (categorie === 'E' && tvaVendeur === '' && siretVendeur.trim() === '') {
    throw new Error(
      `${PREFIXE}votre SIRET n'est pas enregistré et vous n'avez pas de numéro de TVA intracommunautaire. La norme exige l'un des deux sur une facture sans TVA (règle BR-E-02). Renseignez votre SIRET (14 chiffres) ou votre numéro de TVA dans ${PARAMETRES}.`,
    );
  }

  // Credit notes point at the invoice they correct, with its date.
  const reference = texte(avoir ? facture.rectifies : facture.credit_ref).trim();
  const dateReference = texte(options.dateReference).trim();
  if (avoir && reference === '') {
    throw new Error(
      `${PREFIXE}cet avoir n'indique pas la facture qu'il corrige. Les règles françaises de la facturation électronique (règle BR-FR-CO-05) exigent le numéro et la date de cette facture. Établissez l'avoir depuis la facture d'origine, puis relancez l'export.`,
    );
  }
  if (avoir && dateReference === '') {
    throw new Error(
      `${PREFIXE}la facture « ${reference} » que corrige cet avoir est introuvable dans ce profil, et sa date avec elle. Les règles françaises de la facturation électronique (règle BR-FR-CO-05) exigent le numéro et la date de la facture corrigée. Vérifiez que cette facture existe dans le profil, puis relancez l'export.`,
    );
  }
  if (reference !== '') refuserNumero(reference, avoir ? 'le numéro de la facture corrigée' : "le numéro de l'avoir déduit");

  // 9. Rate and category of each line.
  const tauxLigne = (l: LineRecord): number => (categorie === 'S' ? tauxLigneFacture(l, facture, profil) : 0);
  const categorieLigne = (taux: number): string => (categorie === 'S' && taux === 0 ? 'Z' : categorie);

  // 10-11. Nature of operations and business process.
  let nature = texte(facture.nature_op);
  if (nature === '') {
    let biens = false;
    let services = false;
    for (const l of items) {
      const c = texte(l.category);
      if (c === 'marchandise') biens = true;
      else if (c !== '') services = true;
    }
    nature = biens && services ? 'mixte' : biens ? 'biens' : services ? 'services' : profil.tax_activity === 'bic-ventes' ? 'biens' : 'services';
  }
  const finale = facture.is_acompte !== true && (Number(facture.acompte_deposit) || 0) > 0;
  const cadre = (nature === 'biens' ? 'B' : nature === 'mixte' ? 'M' : 'S') + (finale ? '4' : '1');

  // 12. Payment means: every credit-transfer code needs the payee account.
  const mode = texte(facture.payment_method) || texte(profil.payment_method_default) || 'virement';
  const moyen = MOYENS[mode] ?? MOYEN_AUTRE;
  const iban = texte(profil.iban).replace(/\s+/g, '').toUpperCase();
  const bic = texte(profil.bic).replace(/\s+/g, '').toUpperCase();
  const avecCompte = moyen.code === '30' || moyen.code === '70';
  if (moyen.code === '30' && iban === '') {
    throw new Error(
      `${PREFIXE}le paiement est prévu par virement, mais votre IBAN n'est pas renseigné. La norme l'exige (règle CII-SR-470) et, sans lui, votre client ne saurait pas où payer. Renseignez-le dans ${PARAMETRES}, ou choisissez un autre moyen de paiement pour cette facture.`,
    );
  }

  // Amounts, in cents.
  const details = lignes.map((l) => {
    const taux = tauxLigne(l);
    return { ligne: l, taux, categorie: categorieLigne(taux), montant: centimes(montantLigne(l)) };
  });
  const groupes: Groupe[] = [];
  for (const d of details) {
    let g = groupes.find((x) => x.categorie === d.categorie && x.taux === d.taux);
    if (!g) {
      g = { categorie: d.categorie, taux: d.taux, base: 0, tva: 0 };
      groupes.push(g);
    }
    g.base += d.montant;
  }
  for (const g of groupes) g.tva = Math.round((g.base * g.taux) / 100);
  const sommeBases = groupes.reduce((s, g) => s + g.base, 0);
  const sommeTva = groupes.reduce((s, g) => s + g.tva, 0);
  const total = sommeBases + sommeTva;
  let acompte = 0;
  if (!avoir) {
    const m = montantsFacture(facture, profil);
    acompte = Math.min(total, centimes((Number(m.acompteTtc) || 0) + (Number(m.avoirDeduit) || 0)));
  }
  const du = total - acompte;

  // Notes.
  const penalite = Number(profil.penalty_rate) || 0;
  const indemnite = profil.recovery_fee == null ? 40 : Number(profil.recovery_fee) || 0;
  const escompte = Number(profil.discount_rate) || 0;
  const note = (contenu: string, code: string): Element =>
    groupe('ram:IncludedNote', feuille('ram:Content', contenu), feuille('ram:SubjectCode', code));

  // Delivery.
  const livraison = texte(facture.delivery_address).trim();
  const adresseLivraison = livraison !== '' ? decouperAdresse(livraison) : undefined;

  // Payment terms.
  const dateEcheance = texte(facture.due_at).trim();
  // A due date before the issue date is refused by the French rules; the terms still carry it.
  const echeanceEcrite = dateEcheance !== '' && date102(dateEcheance) >= date102(facture.issued_at);
  const conditions = texte(facture.conditions).trim();
  let termes = conditions;
  if (termes === '') {
    const libelle = moyen.texte.toLowerCase();
    if (dateEcheance !== '') {
      const d = date102(dateEcheance);
      termes = `Paiement par ${libelle} au plus tard le ${d.slice(6, 8)}/${d.slice(4, 6)}/${d.slice(0, 4)}.`;
    } else {
      termes = `Paiement par ${libelle} à réception de facture.`;
    }
  }

  const id = (valeur: string, schemeID: string): Element => feuille('ram:ID', valeur, { schemeID });
  const dateTexte = (nom: string, valeur: unknown, prefixe = 'udt'): Element =>
    groupe(nom, feuille(`${prefixe}:DateTimeString`, date102(valeur), { format: '102' }));

  const racine: Element = {
    nom: 'rsm:CrossIndustryInvoice',
    attributs: {
      'xmlns:rsm': 'urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100',
      'xmlns:ram': 'urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100',
      'xmlns:qdt': 'urn:un:unece:uncefact:data:standard:QualifiedDataType:100',
      'xmlns:udt': 'urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100',
    },
    enfants: [
      groupe(
        'rsm:ExchangedDocumentContext',
        groupe('ram:BusinessProcessSpecifiedDocumentContextParameter', feuille('ram:ID', cadre)),
        groupe('ram:GuidelineSpecifiedDocumentContextParameter', feuille('ram:ID', 'urn:cen.eu:en16931:2017')),
      ),
      groupe(
        'rsm:ExchangedDocument',
        feuille('ram:ID', numero),
        feuille('ram:TypeCode', typeCode),
        dateTexte('ram:IssueDateTime', facture.issued_at),
        note(
          penalite > 0
            ? `Pénalités de retard : ${nombreFr(penalite)} % par an en cas de retard de paiement.`
            : 'Pénalités de retard : taux de la Banque centrale européenne majoré de 10 points (taux supplétif, article L441-10 du Code de commerce).',
          'PMD',
        ),
        note(`Indemnité forfaitaire pour frais de recouvrement en cas de retard : ${nombreFr(indemnite)} €.`, 'PMT'),
        note(
          escompte > 0 ? `Escompte pour paiement anticipé : ${nombreFr(escompte)} %.` : 'Escompte pour paiement anticipé : néant.',
          'AAB',
        ),
      ),
      groupe(
        'rsm:SupplyChainTradeTransaction',
        details.map((d, i) =>
          groupe(
            'ram:IncludedSupplyChainTradeLineItem',
            groupe('ram:AssociatedDocumentLineDocument', feuille('ram:LineID', i + 1)),
            groupe('ram:SpecifiedTradeProduct', feuille('ram:Name', d.ligne.label)),
            groupe(
              'ram:SpecifiedLineTradeAgreement',
              groupe(
                'ram:NetPriceProductTradePrice',
                feuille('ram:ChargeAmount', deuxDecimales(Math.abs(Number(d.ligne.unit_price) || 0))),
              ),
            ),
            groupe(
              'ram:SpecifiedLineTradeDelivery',
              feuille('ram:BilledQuantity', ecrireQuantite(Number(d.ligne.qty)), { unitCode: codeUnite(d.ligne.unit) }),
            ),
            groupe(
              'ram:SpecifiedLineTradeSettlement',
              groupe(
                'ram:ApplicableTradeTax',
                feuille('ram:TypeCode', 'VAT'),
                feuille('ram:CategoryCode', d.categorie),
                feuille('ram:RateApplicablePercent', deuxDecimales(d.taux)),
              ),
              groupe(
                'ram:SpecifiedTradeSettlementLineMonetarySummation',
                feuille('ram:LineTotalAmount', ecrireCentimes(d.montant)),
              ),
            ),
          ),
        ),
        groupe(
          'ram:ApplicableHeaderTradeAgreement',
          groupe(
            'ram:SellerTradeParty',
            feuille('ram:Name', profil.name),
            groupe('ram:SpecifiedLegalOrganization', id(sirenVendeur, '0002')),
            groupe('ram:PostalTradeAddress', feuille('ram:LineOne', profil.address), feuille('ram:CountryID', 'FR')),
            groupe('ram:URIUniversalCommunication', feuille('ram:URIID', sirenVendeur, { schemeID: '0225' })),
            tvaVendeur !== ''
              ? groupe('ram:SpecifiedTaxRegistration', id(tvaVendeur, 'VA'))
              : siretVendeur.trim() !== '' && groupe('ram:SpecifiedTaxRegistration', id(siretVendeur, 'FC')),
          ),
          groupe(
            'ram:BuyerTradeParty',
            feuille('ram:Name', nomAcheteur),
            sirenAcheteur !== undefined && groupe('ram:SpecifiedLegalOrganization', id(sirenAcheteur, '0002')),
            groupe(
              'ram:PostalTradeAddress',
              feuille('ram:PostcodeCode', acheteur.postal),
              feuille('ram:LineOne', acheteur.address),
              feuille('ram:CityName', acheteur.city),
              feuille('ram:CountryID', pays),
            ),
            sirenAcheteur !== undefined &&
              groupe('ram:URIUniversalCommunication', feuille('ram:URIID', sirenAcheteur, { schemeID: '0225' })),
          ),
        ),
        groupe(
          'ram:ApplicableHeaderTradeDelivery',
          adresseLivraison &&
            groupe(
              'ram:ShipToTradeParty',
              feuille('ram:Name', nomAcheteur),
              groupe(
                'ram:PostalTradeAddress',
                adresseLivraison.codePostal !== undefined && feuille('ram:PostcodeCode', adresseLivraison.codePostal),
                feuille('ram:LineOne', adresseLivraison.ligne),
                adresseLivraison.ville !== undefined && feuille('ram:CityName', adresseLivraison.ville),
                feuille('ram:CountryID', pays),
              ),
            ),
          groupe(
            'ram:ActualDeliverySupplyChainEvent',
            dateTexte('ram:OccurrenceDateTime', texte(facture.service_date).trim() !== '' ? facture.service_date : facture.issued_at),
          ),
        ),
        groupe(
          'ram:ApplicableHeaderTradeSettlement',
          feuille('ram:InvoiceCurrencyCode', 'EUR'),
          groupe(
            'ram:SpecifiedTradeSettlementPaymentMeans',
            feuille('ram:TypeCode', moyen.code),
            feuille('ram:Information', moyen.texte),
            avecCompte &&
              iban !== '' &&
              groupe(
                'ram:PayeePartyCreditorFinancialAccount',
                feuille('ram:IBANID', iban),
                texte(profil.iban_holder).trim() !== '' && feuille('ram:AccountName', profil.iban_holder),
              ),
            avecCompte &&
              iban !== '' &&
              bic !== '' &&
              groupe('ram:PayeeSpecifiedCreditorFinancialInstitution', feuille('ram:BICID', bic)),
          ),
          groupes.map((g) =>
            groupe(
              'ram:ApplicableTradeTax',
              feuille('ram:CalculatedAmount', ecrireCentimes(g.tva)),
              feuille('ram:TypeCode', 'VAT'),
              g.categorie === categorie && raison !== undefined && feuille('ram:ExemptionReason', raison),
              feuille('ram:BasisAmount', ecrireCentimes(g.base)),
              feuille('ram:CategoryCode', g.categorie),
              feuille('ram:RateApplicablePercent', deuxDecimales(g.taux)),
            ),
          ),
          groupe(
            'ram:SpecifiedTradePaymentTerms',
            feuille('ram:Description', termes),
            echeanceEcrite && dateTexte('ram:DueDateDateTime', dateEcheance),
          ),
          groupe(
            'ram:SpecifiedTradeSettlementHeaderMonetarySummation',
            feuille('ram:LineTotalAmount', ecrireCentimes(sommeBases)),
            feuille('ram:TaxBasisTotalAmount', ecrireCentimes(sommeBases)),
            feuille('ram:TaxTotalAmount', ecrireCentimes(sommeTva), { currencyID: 'EUR' }),
            feuille('ram:GrandTotalAmount', ecrireCentimes(total)),
            acompte !== 0 && feuille('ram:TotalPrepaidAmount', ecrireCentimes(acompte)),
            feuille('ram:DuePayableAmount', ecrireCentimes(du)),
          ),
          reference !== '' &&
            groupe(
              'ram:InvoiceReferencedDocument',
              feuille('ram:IssuerAssignedID', reference),
              dateReference !== '' && dateTexte('ram:FormattedIssueDateTime', dateReference, 'qdt'),
            ),
        ),
      ),
    ],
  };
  return documentXml(racine);
}
