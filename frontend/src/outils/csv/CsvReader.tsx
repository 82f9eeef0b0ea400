// "Lecteur CSV": any delimited file as a filterable, sortable table. It only
// reads; nothing is kept once the screen is left.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Frame } from '../../core/navigation/Frame';
import { Card } from '../../core/components/Card';
import { Icon } from '../../core/components/Icon';
import { toast } from '../../core/notices/toast';
import { messageErreur, readFile } from '../../lib/api/commands';
import { pickFiles } from '../../lib/api/native';
import {
  HAUTEUR_LIGNE, HAUTEUR_VUE_DEFAUT, decodeCsvBytes, estNombreAffiche, fenetreVisible, filtrer, nomDuFichier,
  noticeChargement, parseCsv, sousTitre, textesDeRecherche, trier, type TableCsv,
} from './lecture';

const STYLE = `
.csv-wrap table { border-collapse: separate; border-spacing: 0; width: 100%; }
.csv-wrap th, .csv-wrap td { border-bottom: 1px solid var(--g-line-soft); border-right: 1px solid var(--g-line-soft); padding: 6px 10px; white-space: nowrap; }
.csv-wrap tbody td { height: 31px; box-sizing: border-box; line-height: 18px; }
.csv-wrap tr.csv-pair td { background: var(--g-sunken); }
.csv-wrap tbody tr:hover td { background: var(--g-accent-soft); }
.csv-wrap td.csv-rownum { position: sticky; left: 0; background: var(--g-surface); color: var(--g-ink-4); text-align: right; font-variant-numeric: tabular-nums; user-select: none; z-index: 1; }
.csv-wrap tr.csv-pair td.csv-rownum { background: var(--g-sunken); }
.csv-wrap tbody tr:hover td.csv-rownum { background: var(--g-accent-soft); }
.csv-wrap thead th { position: sticky; top: 0; background: var(--g-elevated, var(--g-surface)); font-weight: 600; color: var(--g-ink); z-index: 2; text-align: left; user-select: none; cursor: pointer; }
.csv-wrap thead th.csv-rownum { left: 0; z-index: 3; min-width: 34px; cursor: default; }
`;

interface Charge extends TableCsv {
  filename: string;
}

export function CsvReader() {
  const [table, setTable] = useState<Charge | null>(null);
  const [encodage, setEncodage] = useState('');
  const [recherche, setRecherche] = useState('');
  const [colonne, setColonne] = useState<number | null>(null);
  const [sens, setSens] = useState<'asc' | 'desc'>('asc');
  const [defilement, setDefilement] = useState(0);
  const [hauteur, setHauteur] = useState(HAUTEUR_VUE_DEFAUT);
  const conteneur = useRef<HTMLDivElement>(null);

  const textes = useMemo(() => (table ? textesDeRecherche(table.rows) : []), [table]);
  const filtrees = useMemo(() => (table ? filtrer(table.rows, textes, recherche) : []), [table, textes, recherche]);
  const lignes = useMemo(() => (colonne === null ? filtrees : trier(filtrees, colonne, sens)), [filtrees, colonne, sens]);

  useEffect(() => {
    const mesurer = () => setHauteur(conteneur.current?.clientHeight || HAUTEUR_VUE_DEFAUT);
    mesurer();
    window.addEventListener('resize', mesurer);
    return () => window.removeEventListener('resize', mesurer);
  }, [table]);

  const ouvrir = async () => {
    try {
      const choix = await pickFiles({ multiple: false, extensions: ['csv', 'tsv', 'txt'] });
      const chemin = choix[0];
      if (typeof chemin !== 'string') return;
      const octets = new Uint8Array(await readFile(chemin));
      const { texte, encodage: label } = decodeCsvBytes(octets);
      const lu = parseCsv(texte);
      setTable({ ...lu, filename: nomDuFichier(chemin) });
      setEncodage(label);
      setRecherche('');
      setColonne(null);
      setSens('asc');
      setDefilement(0);
      if (conteneur.current) conteneur.current.scrollTop = 0;
      const n = noticeChargement(lu);
      if (n.ton === 'warn') toast.warn(n.texte);
      else toast.ok(n.texte);
    } catch (erreur) {
      toast.error("Impossible d'ouvrir : " + messageErreur(erreur));
    }
  };

  const trierPar = (i: number) => {
    if (colonne === i) setSens((s) => (s === 'asc' ? 'desc' : 'asc'));
    else {
      setColonne(i);
      setSens('asc');
    }
  };

  const bouton = (
    <button type="button" className="g-btn g-btn-accent" onClick={() => void ouvrir()}>
      <Icon name="folder" size={13} /> Ouvrir un fichier CSV
    </button>
  );

  let corps;
  if (!table) {
    corps = (
      <Card>
        <div style={{ textAlign: 'center', fontSize: 13, color: 'var(--g-ink-3)', padding: 24 }}>
          <div style={{ width: 56, height: 56, borderRadius: 16, background: 'var(--g-accent-soft)', color: 'var(--g-accent-ink)', display: 'inline-flex', alignItems: 'center', justifyContent: 'center', marginBottom: 10 }}>
            <Icon name="file" size={26} />
          </div>
          <div style={{ fontSize: 14, fontWeight: 500, color: 'var(--g-ink)' }}>Aucun fichier ouvert</div>
          <div>
            Cliquez sur <b>« Ouvrir un fichier CSV »</b> ci-dessus pour explorer un export.
          </div>
          <div>Astuce : les exports Calvorin (Dépenses, URSSAF, Bilan…) sont dans votre dossier de téléchargements par défaut.</div>
        </div>
      </Card>
    );
  } else if (table.headers.length === 0 || table.rows.length === 0) {
    corps = (
      <Card title={table.filename}>
        <div data-csv-vide="">
          {table.headers.length === 0
            ? 'Ce fichier est vide : il ne contient aucune ligne.'
            : `Ce fichier ne contient que ses en-têtes (${table.headers.join(', ')}), sans ligne de données.`}
        </div>
        <div>Ouvrez un autre fichier avec le bouton « Ouvrir un fichier CSV ».</div>
      </Card>
    );
  } else {
    const { debut, fin } = fenetreVisible(lignes.length, defilement, hauteur);
    const nbCol = table.headers.length + 1;
    corps = (
      <Card title={table.filename} subtitle={sousTitre(table.headers.length, lignes.length, table.rows.length, recherche, encodage)}>
        <div
          ref={conteneur}
          className="csv-wrap"
          style={{ maxHeight: '70vh', overflow: 'auto', borderRadius: 10, border: '1px solid var(--g-line)', fontSize: 12.5 }}
          onScroll={(e) => setDefilement(e.currentTarget.scrollTop)}
        >
          <style>{STYLE}</style>
          <table>
            <thead>
              <tr>
                <th className="csv-rownum">#</th>
                {table.headers.map((h, i) => (
                  <th key={i} title="Cliquer pour trier" onClick={() => trierPar(i)}>
                    {h}
                    {colonne === i && <> <Icon name={sens === 'asc' ? 'arrowup' : 'arrowdown'} size={11} /></>}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {lignes.length === 0 ? (
                <tr>
                  <td colSpan={nbCol}>Aucune ligne ne correspond à « {recherche} ».</td>
                </tr>
              ) : (
                <>
                  {debut > 0 && (
                    <tr aria-hidden="true" style={{ height: debut * HAUTEUR_LIGNE }}>
                      <td colSpan={nbCol} style={{ padding: 0, border: 'none', height: debut * HAUTEUR_LIGNE }} />
                    </tr>
                  )}
                  {lignes.slice(debut, fin).map((r, k) => {
                    const pos = debut + k;
                    return (
                      <tr key={pos} className={pos % 2 === 1 ? 'csv-pair' : undefined} data-ligne-csv="">
                        <td className="csv-rownum">{pos + 1}</td>
                        {table.headers.map((_, i) => {
                          const v = r[i] ?? '';
                          const nombre = estNombreAffiche(v);
                          return (
                            <td key={i} className={nombre ? 'g-tnum' : undefined} style={nombre ? { textAlign: 'right', color: 'var(--g-ink)' } : { textAlign: 'left', color: 'var(--g-ink-2)' }}>
                              {v}
                            </td>
                          );
                        })}
                      </tr>
                    );
                  })}
                  {fin < lignes.length && (
                    <tr aria-hidden="true" style={{ height: (lignes.length - fin) * HAUTEUR_LIGNE }}>
                      <td colSpan={nbCol} style={{ padding: 0, border: 'none', height: (lignes.length - fin) * HAUTEUR_LIGNE }} />
                    </tr>
                  )}
                </>
              )}
            </tbody>
          </table>
        </div>
      </Card>
    );
  }

  return (
    <Frame crumbs={['Outils', 'Lecteur CSV']} actions={bouton}>
      <div className="g-page-head">
        <div>
          <h1 className="g-h1">Lecteur CSV</h1>
          <div className="g-sub">
            Ouvrez n'importe quel fichier CSV (vos exports Calvorin, votre compta, vos relevés bancaires…) et explorez-le dans une vraie table — sans Excel, sans VSCode. Recherche en direct et tri par colonne en un clic.
          </div>
        </div>
        {table && (
          <div className="g-search" style={{ minWidth: 280 }}>
            <Icon name="search" size={13} />
            <input
              type="text"
              placeholder="Filtrer les lignes…"
              aria-label="Filtrer les lignes"
              value={recherche}
              onChange={(e) => {
                setRecherche(e.target.value);
                setDefilement(0);
                if (conteneur.current) conteneur.current.scrollTop = 0;
              }}
            />
          </div>
        )}
      </div>
      {corps}
    </Frame>
  );
}
