// Section "Sauvegarde & données": built by the backups area.
export { DataSettingsSection } from '../sauvegarde/DataSettingsSection';
