// Every store, created in start-up order: the profile store before every
// other persisted store, whose loaders read the current profile.
export { useThemeStore } from '../core/stores/useThemeStore';
export { useOnboardingStore } from '../core/stores/useOnboardingStore';
export { useProfilesStore } from '../core/profiles/useProfilesStore';
export { useActivitiesStore } from './gestion/useActivitiesStore';
export { useAiCreditsStore } from './ia/useAiCreditsStore';
export { useAccountStore } from './compte/useAccountStore';
export { useAiProvidersStore } from './ia/useAiProvidersStore';
export { useDeclarationsStore, useRevenueStore } from './gestion/stores';
export { useMobileMenuStore } from '../core/stores/useMobileMenuStore';
export { useDownloadsStore } from '../core/stores/useDownloadsStore';
export { useEditorTabsStore, fermerOnglet } from '../core/stores/useEditorTabsStore';
export { useUpdaterStore } from '../core/stores/useUpdaterStore';
export { useQuotesStore, useClientsStore, useInvoicesStore } from './ventes/stores';
export { useExpensesStore, useEmployeesStore } from './gestion/stores';
export { useArticlesStore } from './ventes/stores';
export { useAssetsStore, useCalendarEventsStore } from './gestion/stores';
export { useDocumentsStore } from './archive/useDocumentsStore';
export { useProposalsStore } from './ia/useProposalsStore';
export { useOrthographeStore } from '../core/stores/useOrthographeStore';
export { usePaStatutsStore } from './plateforme/stores';
export { useConversationsStore } from './ia/useConversationsStore';
export { usePaVatRegimeStore } from './plateforme/stores';
