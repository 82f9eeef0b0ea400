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
