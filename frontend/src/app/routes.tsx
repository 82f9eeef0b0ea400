// The route table. Screens of later areas are plain placeholders.
import { Suspense, type ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';
import { Frame } from '../core/navigation/Frame';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { activityProfile } from '../domaine/gestion/statut';
import { ECRANS } from './ecrans';
import { Dashboard } from '../tableau-de-bord/Dashboard';

const { Composant: QuotesScreen } = ECRANS.devis;
const { Composant: QuoteEditor } = ECRANS.editeurDevis;
const { Composant: InvoicesScreen } = ECRANS.factures;
const { Composant: InvoiceEditor } = ECRANS.editeurFacture;
const { Composant: ClientsScreen } = ECRANS.clients;
const { Composant: DocumentsScreen } = ECRANS.documents;
const { Composant: SettingsScreen } = ECRANS.parametres;
const { Composant: ExpensesScreen } = ECRANS.depenses;
const { Composant: RevenueHubScreen } = ECRANS.revenus;
const { Composant: BilanScreen } = ECRANS.bilan;
const { Composant: EmployeesScreen } = ECRANS.salaries;
const { Composant: CalendarScreen } = ECRANS.calendrier;
const { Composant: TvaScreen } = ECRANS.tva;
const { Composant: CsvReader } = ECRANS.csv;
const { Composant: HelpCenter } = ECRANS.aide;
const { Composant: EInvoicingScreen } = ECRANS.facturationElectronique;
const { Composant: UrssafScreen } = ECRANS.urssaf;
const { Composant: ImpotsScreen } = ECRANS.impots;
const { Composant: PremierContactScreen } = ECRANS.premierContact;
const { Composant: AssistantScreen } = ECRANS.assistant;

function Ecran({ titre, children }: { titre: string; children?: ReactNode }) {
  const nom = useProfilesStore((s) => s.current.name);
  return <Frame crumbs={[nom, titre]}>{children}</Frame>;
}

function Tva() {
  const collecte = useProfilesStore((s) => activityProfile(s.current).collecteTva);
  if (!collecte) return <Navigate to="/" replace />;
  return <TvaScreen />;
}

/** Drawn in the frame while a screen's chunk loads. */
function EcranEnChargement() {
  return (
    <Ecran titre="Chargement…">
      <div className="g-sub" role="status" data-chargement-ecran="">
        Chargement de l'écran…
      </div>
    </Ecran>
  );
}

export function AppRoutes() {
  return (
    <Suspense fallback={<EcranEnChargement />}>
      <Routes>
        <Route path="/" element={<Dashboard />} />
        <Route path="/devis" element={<QuotesScreen />} />
        <Route path="/devis/nouveau" element={<QuoteEditor />} />
        <Route path="/devis/edition/:id" element={<QuoteEditor />} />
        <Route path="/factures" element={<InvoicesScreen />} />
        <Route path="/factures/nouvelle" element={<InvoiceEditor />} />
        <Route path="/factures/edition/:id" element={<InvoiceEditor />} />
        <Route path="/revenus" element={<RevenueHubScreen />} />
        <Route path="/depenses" element={<ExpensesScreen />} />
        <Route path="/bilan" element={<BilanScreen />} />
        <Route path="/tva" element={<Tva />} />
        <Route path="/salaries" element={<EmployeesScreen />} />
        <Route path="/urssaf" element={<UrssafScreen />} />
        <Route path="/clients" element={<ClientsScreen />} />
        <Route path="/assistant" element={<AssistantScreen />} />
        <Route path="/parametres" element={<SettingsScreen />} />
        <Route path="/aide" element={<HelpCenter />} />
        <Route path="/csv" element={<CsvReader />} />
        <Route path="/documents" element={<DocumentsScreen />} />
        <Route path="/impots" element={<ImpotsScreen />} />
        <Route path="/calendrier" element={<CalendarScreen />} />
        <Route path="/premier-contact" element={<PremierContactScreen />} />
        <Route path="/facturation-electronique" element={<EInvoicingScreen />} />
        <Route path="*" element={<Navigate to="/" replace />} />
      </Routes>
    </Suspense>
  );
}
