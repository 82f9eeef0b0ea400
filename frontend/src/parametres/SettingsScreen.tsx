// The settings screen: the list of sections on the left, the chosen one on the right.
import { useEffect, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { Frame } from '../core/navigation/Frame';
import { Icon } from '../core/components/Icon';
import { useProfilesStore } from '../core/profiles/useProfilesStore';
import { useThemeStore } from '../core/stores/useThemeStore';
import { AppearanceSection } from '../core/theme/AppearanceSection';
import { DiagnosticSection } from '../core/journal/DiagnosticSection';
import { ProfilesSettingsSection } from './ProfilesSettingsSection';
import { LegalSettingsSection } from './LegalSettingsSection';
import { InvoicingSettingsSection } from './InvoicingSettingsSection';
import { ArticlesSettingsSection } from './ArticlesSettingsSection';
import { ActivitiesSettingsSection } from './ActivitiesSettingsSection';
import { DataSettingsSection } from './DataSettingsSection';
import { SectionAVenir } from './SectionAVenir';
import { SmtpSettingsSection } from './SmtpSettingsSection';
import { AccountCard } from './AccountCard';
import { OrthographeSection } from './OrthographeSection';
import { AiSettingsSection } from './AiSettingsSection';

export interface SectionParametres {
  id: string;
  label: string;
  icon: string;
}

export const SETTINGS_SECTIONS: readonly SectionParametres[] = [
  { id: 'profiles', label: 'Profils', icon: 'briefcase' },
  { id: 'activities', label: 'Activités', icon: 'tag' },
  { id: 'legal', label: "Configuration de l'entreprise", icon: 'building' },
  { id: 'invoicing', label: 'Facturation & légal', icon: 'receipt' },
  { id: 'articles', label: "Catalogue d'articles", icon: 'tag' },
  { id: 'ai', label: 'Assistant IA', icon: 'sparkle' },
  { id: 'email', label: 'Email (SMTP)', icon: 'mail' },
  { id: 'orthographe', label: 'Orthographe', icon: 'pen' },
  { id: 'theme', label: 'Apparence', icon: 'sun' },
  { id: 'data', label: 'Sauvegarde & données', icon: 'download' },
  { id: 'diagnostic', label: 'Version & diagnostic', icon: 'help' },
  { id: 'abonnement', label: 'Abonnement', icon: 'check' },
];

export const SECTION_PAR_DEFAUT = 'legal';

/** The section the address names, when it is one of the screen's. */
export function sectionDemandee(requete: string): string | undefined {
  const section = new URLSearchParams(requete).get('section') ?? '';
  return SETTINGS_SECTIONS.some((s) => s.id === section) ? section : undefined;
}

function Apparence() {
  const mode = useThemeStore((s) => s.mode);
  const effective = useThemeStore((s) => s.effective);
  const setMode = useThemeStore((s) => s.setMode);
  return <AppearanceSection mode={mode} effective={effective} setMode={setMode} />;
}

function contenu(id: string): ReactNode {
  switch (id) {
    case 'profiles':
      return <ProfilesSettingsSection />;
    case 'activities':
      return <ActivitiesSettingsSection />;
    case 'legal':
      return <LegalSettingsSection />;
    case 'invoicing':
      return <InvoicingSettingsSection />;
    case 'articles':
      return <ArticlesSettingsSection />;
    case 'ai':
      return <AiSettingsSection />;
    case 'email':
      return <SmtpSettingsSection />;
    case 'theme':
      return <Apparence />;
    case 'data':
      return <DataSettingsSection />;
    case 'orthographe':
      return <OrthographeSection />;
    case 'diagnostic':
      return <DiagnosticSection />;
    case 'abonnement':
      return (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
          <AccountCard />
        </div>
      );
    default: {
      const s = SETTINGS_SECTIONS.find((x) => x.id === id);
      return <SectionAVenir titre={s ? s.label : id} />;
    }
  }
}

export function SettingsScreen() {
  const location = useLocation();
  const nom = useProfilesStore((s) => s.current.name);
  const [section, setSection] = useState(() => sectionDemandee(location.search) ?? SECTION_PAR_DEFAUT);

  // A new location that names a section shows it; one that names none keeps the shown one.
  useEffect(() => {
    const demandee = sectionDemandee(location.search);
    if (demandee) setSection(demandee);
  }, [location]);

  return (
    <Frame crumbs={[nom, 'Paramètres']} actions={null}>
      <div data-ecran="parametres" style={{ display: 'grid', gridTemplateColumns: '220px 1fr', gap: 18, alignItems: 'start' }}>
        <nav aria-label="Sections des paramètres" style={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
          {SETTINGS_SECTIONS.map((s) => (
            <button key={s.id} type="button" data-section={s.id} aria-current={s.id === section ? 'page' : undefined}
              className={'g-nav-item' + (s.id === section ? ' active' : '')} onClick={() => setSection(s.id)}
>
              <span style={{ color: s.id === section ? 'var(--g-accent)' : 'var(--g-ink-4)', display: 'inline-flex' }}>
                <Icon name={s.icon} size={14} />
              </span>
              {s.label}
            </button>
          ))}
        </nav>
        <div data-section-affichee={section} style={{ display: 'flex', flexDirection: 'column', gap: 16, minWidth: 0 }}>
          {contenu(section)}
        </div>
      </div>
    </Frame>
  );
}
