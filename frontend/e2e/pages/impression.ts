// Test page: the real printed documents (their embedded fonts included), for
// the desktop PDF tests and the PDF benchmark to hand to the core's export.
// It only builds the HTML texts and leaves them on the window.
import { generateInvoiceHtml, generateQuoteHtml } from '../../src/documents/documentHtml';

const atelier = {
  id: 'p', name: 'Atelier Nord', owner: 'Paul Martin', forme_juridique: 'sarl', regime_fiscal: 'is',
  categorie_fiscale: 'bic_services', regime_tva: 'reel_simplifie', siren: '123456789', siret: '12345678900012',
  iban: 'FR7630006000011234567890189', bic: 'AGRIFRPP', penalty_rate: 10,
};
const micro = {
  id: 'm', name: 'Élodie Conseil', owner: 'Élodie Bernard', forme_juridique: 'ei', regime_fiscal: 'micro',
  categorie_fiscale: 'bnc', regime_tva: 'franchise', siren: '987654321',
};

// The invoice of the preview test: one page.
const facture = generateInvoiceHtml(
  {
    id: 'iv-e2e', profile_id: 'p', number: 'F-2026-0042', status: 'issued', client: '<b>Boulangerie</b> Petit', client_type: 'pro',
    subject: 'Site vitrine', items: [{ label: 'Maquettes', qty: 2, unit_price: 450 }], issued_at: '2026-10-07', total_ht: 900,
  },
  atelier,
);

function lignes(n: number) {
  return Array.from({ length: n }, (_, i) => ({
    label: `Prestation n° ${i + 1} — conception, réalisation et suivi`, qty: 2, unit_price: 150 + i, ref: `R-${100 + i}`,
  }));
}

// Long enough for three sheets.
const devis = generateQuoteHtml(
  {
    id: 'q-e2e', profile_id: 'm', number: 'D-2026-0007', status: 'sent', client: 'Société Martin & fils', client_type: 'pro',
    client_address: '4 avenue Foch\n75016 Paris', subject: 'Accompagnement 2027', items: lignes(46), issued_at: '2026-12-01',
    valid_until: '2026-12-31', conditions: 'TVA non applicable, art. 293 B du CGI',
  },
  micro,
);
const facture3 = generateInvoiceHtml(
  {
    id: 'iv-3', profile_id: 'p', number: 'F-2026-0043', status: 'issued', client: 'Boulangerie Petit', client_type: 'pro',
    subject: 'Maintenance', items: lignes(46), issued_at: '2026-10-07', due_at: '2026-11-06',
  },
  atelier,
);

(window as unknown as { __documentsImprimes: Record<string, string> }).__documentsImprimes = { facture, devis, facture3 };
