// Every store, created in start-up order: the profile store before every
// other persisted store, whose loaders read the current profile.
export { useThemeStore } from './core/stores/useThemeStore';
export { useOnboardingStore } from './core/stores/useOnboardingStore';
export { useProfilesStore } from './core/profiles/useProfilesStore';
export { useActivitiesStore } from './fiscal/useActivitiesStore';
export { useAiCreditsStore } from './ai/useAiCreditsStore';
export { useAccountStore } from './compte/useAccountStore';
export { useAiProvidersStore } from './ai/useAiProvidersStore';
export { useDeclarationsStore, useRevenueStore } from './fiscal/stores';
export { useMobileMenuStore } from './core/stores/useMobileMenuStore';
export { useDownloadsStore } from './core/stores/useDownloadsStore';
export { useEditorTabsStore, fermerOnglet } from './core/stores/useEditorTabsStore';
export { useUpdaterStore } from './core/stores/useUpdaterStore';
export { useQuotesStore, useClientsStore, useInvoicesStore } from './factures/stores';
export { useExpensesStore, useEmployeesStore } from './fiscal/stores';
export { useArticlesStore } from './factures/stores';
export { useAssetsStore, useCalendarEventsStore } from './fiscal/stores';
export { useDocumentsStore } from './documents/useDocumentsStore';
export { useProposalsStore } from './ai/useProposalsStore';
export { useOrthographeStore } from './core/stores/useOrthographeStore';
export { usePaStatutsStore } from './facturation-electronique/stores';
export { useConversationsStore } from './ai/useConversationsStore';
export { usePaVatRegimeStore } from './facturation-electronique/stores';
