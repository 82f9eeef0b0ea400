// What the app hands over at start, for the tests that use the interface's
// core without starting the app.
import { definirRegleProfil } from '../core/profiles/regleProfil';
import { activityProfile } from '../domaine/gestion/statut';

definirRegleProfil(activityProfile);
