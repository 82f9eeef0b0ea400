// Fonts ship with the application: no request leaves the machine.
import '@fontsource-variable/inter/wght.css';
import '@fontsource/inter-tight/latin-400.css';
import '@fontsource/inter-tight/latin-500.css';
import '@fontsource/inter-tight/latin-600.css';
import '@fontsource/inter-tight/latin-700.css';
import '@fontsource/inter-tight/latin-ext-400.css';
import '@fontsource/inter-tight/latin-ext-500.css';
import '@fontsource/inter-tight/latin-ext-600.css';
import '@fontsource/inter-tight/latin-ext-700.css';
import '@fontsource/jetbrains-mono/latin-400.css';
import '@fontsource/jetbrains-mono/latin-500.css';

// The faces the first screen draws with, loaded as the page starts (the page's
// head already fetches their files): the first layout in stand-in faces, while
// they come, cost the engine hundreds of milliseconds of matching system fonts.
// The text holds the characters of the Latin Extended subset the first screen
// shows ("1ᵉʳ janvier").
const PREMIERES_FACES: [string, string][] = [
  ['400 13.5px "Inter Variable"', 'a€ᵉʳ'],
  ['400 22px "Inter Tight"', 'a'],
  ['500 22px "Inter Tight"', 'a'],
  ['600 22px "Inter Tight"', 'a'],
  ['700 22px "Inter Tight"', 'a'],
  ['400 12px "JetBrains Mono"', 'a'],
  ['500 12px "JetBrains Mono"', 'a'],
];

/** Beyond this, the interface draws without them rather than wait. */
export const ATTENTE_POLICES_MAX = 500;

let chargees = false;

function chargerPremieresFaces(): Promise<void> {
  const faces = typeof document === 'undefined' ? undefined : document.fonts;
  if (!faces || typeof faces.load !== 'function') {
    chargees = true;
    return Promise.resolve();
  }
  const toutes = Promise.all(PREMIERES_FACES.map(([f, texte]) => faces.load(f, texte))).then(
    () => undefined,
    () => undefined,
  );
  const delai = new Promise<void>((fin) => setTimeout(fin, ATTENTE_POLICES_MAX));
  return Promise.race([toutes, delai]).then(() => {
    chargees = true;
  });
}

/** Settles once the first screen's faces are loaded, or after ATTENTE_POLICES_MAX ms; never rejects. */
export const premieresFaces: Promise<void> = chargerPremieresFaces();

/** Whether premieresFaces has settled. */
export function premieresFacesChargees(): boolean {
  return chargees;
}
