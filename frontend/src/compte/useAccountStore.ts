import { create } from 'zustand';

/** Account status and login progress; memory only. */
export const useAccountStore = create<{ status: unknown; loggingIn: boolean }>(() => ({ status: null, loggingIn: false }));
