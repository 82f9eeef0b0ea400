import type { PageUrssaf } from './pages';

const TITRES: Record<Exclude<PageUrssaf, 'declaration'>, string> = {
  farm: 'Cotisations MSA',
  company: 'Charges sociales',
  selfEmployed: 'Cotisations URSSAF (TNS)',
};

/** Estimate pages of the profiles outside the micro regime. */
export function EstimatePage({ page }: { page: Exclude<PageUrssaf, 'declaration'> }) {
  return (
    <div className="g-page-head" data-ecran="urssaf" data-page={page}>
      <div className="g-page-head-meta">
        <h1 className="g-h1">{TITRES[page]}</h1>
        <div className="g-sub">L'estimation de ces cotisations arrive dans une prochaine version de Calvorin.</div>
      </div>
    </div>
  );
}
