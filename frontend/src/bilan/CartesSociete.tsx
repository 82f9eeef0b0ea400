// Year-end cards of a company: corporate tax, dividends, approval documents
// with the partners; and the DAS2 table of fees for full accounts.
import { useState } from 'react';
import { Card } from '../core/components/Card';
import { Icon } from '../core/components/Icon';
import { toast } from '../core/notices/toast';
import type { ProfileRecord } from '../core/profiles/profil';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { downloadHtml } from '../documents/fichiers';
import { corporateTaxBrackets, IS_SEUIL_TAUX_REDUIT } from '../fiscal/bilan';
import { ecartAffiche } from '../fiscal/centimes';
import type { ExpenseRecord } from '../domaine/gestion/stores';
import { euros } from '../fiscal/textesTva';
import { Aide, Rangee } from './Aide';
import { associesDuProfil, dividendes, lignesDas2, partSaisie, unique } from './cartesSociete';

export function CarteIs({ resultat, isAmount }: { resultat: number; isAmount: number }) {
  const tranches = corporateTaxBrackets(resultat);
  return (
    <div data-carte="is">
      <Card title="Calcul de l'Impôt sur les Sociétés" subtitle="Estimation indicative — votre expert-comptable confirmera le montant exact via la liasse 2065">
        <table className="g-table">
          <tbody>
            <Rangee libelle="Bénéfice imposable" valeur={euros(resultat)} />
            {resultat <= IS_SEUIL_TAUX_REDUIT ? (
              <Rangee libelle="× Taux réduit PME (15%)" valeur={euros(tranches.reduit)} />
            ) : (
              <>
                <Rangee libelle="Tranche 0 — 42 500 € × 15%" valeur={euros(tranches.reduit)} />
                <Rangee libelle="Tranche au-delà × 25%" valeur={euros(tranches.normal)} />
              </>
            )}
            <Rangee libelle="IS estimé" valeur={euros(isAmount)} gras />
            <Rangee libelle="Résultat net après IS" valeur={euros(ecartAffiche(resultat, isAmount))} gras />
          </tbody>
        </table>
      </Card>
    </div>
  );
}

const AIDE_DAS2 =
  "La DAS2 est due par toute entreprise qui verse à un même bénéficiaire plus de 1 200 € HT par an d'honoraires, de commissions ou de sous-traitance. Elle se dépose avec la liasse fiscale en mai de l'année suivante sur impots.gouv.fr. Pénalité en cas d'oubli : 50 % des sommes non déclarées.";

export function CarteDas2({ annee, depenses }: { annee: number; depenses: readonly ExpenseRecord[] }) {
  const lignes = lignesDas2(depenses);
  if (lignes.length === 0) return null;
  return (
    <div data-carte="das2">
      <Card title={<>DAS2 — honoraires versés<Aide texte={AIDE_DAS2} /></>} subtitle="Honoraires/commissions > 1 200 €/an/bénéficiaire = déclaration DAS2 obligatoire (avec la liasse fiscale)">
        <table className="g-table">
          <thead>
            <tr><th>Bénéficiaire</th><th style={{ textAlign: 'right' }}>{'Total ' + annee}</th><th>DAS2 ?</th></tr>
          </thead>
          <tbody>
            {lignes.map((l) => (
              <tr key={l.beneficiaire} data-das2={l.beneficiaire}>
                <td>{l.beneficiaire}</td>
                <td className="g-tnum" style={{ textAlign: 'right' }}>{euros(l.total)}</td>
                <td>{l.aDeclarer ? <span className="g-badge">À déclarer</span> : <span className="g-sub">Non requis</span>}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Card>
    </div>
  );
}

export function CarteDividendes({ distribuable }: { distribuable: number }) {
  const [part, setPart] = useState(100);
  const d = dividendes(distribuable, part);
  return (
    <div data-carte="dividendes">
      <Card title="Simulateur dividendes" subtitle="Arbitrage : quelle part du résultat net après IS vous verser en dividendes (PFU 31,4 %)">
        <label style={{ display: 'flex', gap: 10, alignItems: 'center', marginBottom: 10 }}>
          Part distribuée
          <input type="range" min={0} max={100} step={5} value={part} aria-label="Part distribuée" onChange={(e) => setPart(Number(e.target.value))} />
          <span className="g-tnum">{part} %</span>
        </label>
        <table className="g-table">
          <tbody>
            <Rangee libelle="Résultat net après IS" valeur={euros(distribuable)} />
            <Rangee libelle={'Dividende brut distribué (' + part + ' %)'} valeur={euros(d.brut)} data="brut" />
            <Rangee libelle="− PFU 31,4 % (12,8 % IR + 18,6 % PS)" valeur={(d.pfu > 0 ? '−' : '') + euros(d.pfu)} data="pfu" />
            <Rangee libelle="Net perçu dans votre poche" valeur={euros(d.net)} gras data="net" />
            <Rangee libelle="Mis en réserve dans la société" valeur={euros(d.reserve)} data="reserve" />
          </tbody>
        </table>
        <div className="g-sub" style={{ marginTop: 10 }}>
          Alternative aux dividendes : se verser une <b>rémunération</b> (charges sociales mais déductible de l'IS et ouvrant des droits retraite). L'arbitrage optimal dépend de votre situation — à valider avec votre expert-comptable. En EURL/SARL gérant majoritaire, la part de dividendes &gt; 10 % du capital est aussi soumise aux cotisations TNS.
        </div>
      </Card>
    </div>
  );
}

const AIDE_REGISTRES =
  "Pour une société (EURL, SARL, SASU, SAS), l'AG ordinaire d'approbation des comptes doit se tenir dans les 6 mois suivant la clôture de l'exercice. Le PV (procès-verbal) ou la décision d'associé unique doit être consigné dans le registre de la société et déposé au greffe avec la liasse 2065. Sanction en cas d'oubli : amende + responsabilité du dirigeant.";

export function CarteRegistresLegaux({ profil, annee, resultatNet }: { profil: ProfileRecord; annee: number; resultatNet: number }) {
  const seul = unique(profil.forme_juridique);
  const associes = associesDuProfil(profil.associes);
  const ecrire = (liste: { name: string; parts: number }[]) => useProfilesStore.getState().update({ associes: liste });
  const total = associes.reduce((s, a) => s + a.parts, 0);
  const generer = () => {
    void import('../registres-html/index').then(
      (r) => {
        const entree = { exercice: annee, resultat: resultatNet, affectation: 'report' as const, associes };
        const html = seul ? r.generateDecisionAssocieUnique(profil, entree) : r.generatePvAssemblee(profil, entree);
        downloadHtml((seul ? 'decision-associe' : 'pv-ag') + '-' + annee + '.html', html);
        toast.ok((seul ? "Décision de l'associé unique" : "PV d'assemblée") + ' ' + annee + ' généré.');
      },
      () => toast.error("Le module des registres n'a pas pu être chargé. Réessayez."),
    );
  };
  return (
    <div data-carte="registres-legaux">
      <Card title={<>Registres légaux & associés<Aide texte={AIDE_REGISTRES} /></>} subtitle="Documents obligatoires d'approbation des comptes — à consigner dans le registre de la société">
        {!seul && (
          <div style={{ marginBottom: 12 }} data-associes="">
            <div style={{ fontWeight: 600, marginBottom: 6 }}>
              Associés <span className="g-sub">· répartition du capital en pourcentage</span>
            </div>
            <table className="g-table">
              <thead>
                <tr><th>Nom</th><th>Part (%)</th><th /></tr>
              </thead>
              <tbody>
                {associes.map((a, i) => (
                  <tr key={i} data-associe={i}>
                    <td>
                      <input className="g-input" placeholder="Nom de l'associé" aria-label="Nom de l'associé" value={a.name} onChange={(e) => ecrire(associes.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))} />
                    </td>
                    <td>
                      <input className="g-input" type="number" min={0} max={100} step={1} aria-label="Part (%)" value={String(a.parts)} onChange={(e) => ecrire(associes.map((x, j) => (j === i ? { ...x, parts: partSaisie(e.target.value) } : x)))} style={{ width: 80 }} />
                    </td>
                    <td>
                      <button type="button" className="g-iconbtn g-ghost" title="Retirer l'associé" aria-label="Retirer l'associé" onClick={() => ecrire(associes.filter((_, j) => j !== i))}>
                        <Icon name="trash" size={14} />
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            <div data-total-parts="" style={{ margin: '6px 0', color: total === 100 ? 'var(--g-revenue)' : undefined }}>
              {'Total : ' + total + ' %'}
              {total !== 100 && ' (doit faire 100 %)'}
            </div>
            <button type="button" className="g-btn" onClick={() => ecrire([...associes, { name: '', parts: 0 }])}>
              <Icon name="plus" size={14} /> Ajouter un associé
            </button>
          </div>
        )}
        <button type="button" className="g-btn g-btn-primary" data-export="approbation" onClick={generer}>
          <Icon name="file" size={14} /> {seul ? "Générer la décision de l'associé unique " + annee : "Générer le PV d'assemblée " + annee}
        </button>
        <div className="g-sub" style={{ marginTop: 10 }}>
          Document d'approbation des comptes à signer et conserver. L'AG ordinaire doit se tenir dans les 6 mois suivant la clôture ; les comptes sont ensuite déposés au greffe.
        </div>
      </Card>
    </div>
  );
}
