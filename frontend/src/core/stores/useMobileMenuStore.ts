import { create } from 'zustand';

/** Whether the narrow-window menu drawer is open; memory only. */
export const useMobileMenuStore = create<{
  mobileMenuOpen: boolean;
  setMobileMenu: (open: boolean) => void;
  toggleMobileMenu: () => void;
}>((set, get) => ({
  mobileMenuOpen: false,
  setMobileMenu: (open) => set({ mobileMenuOpen: open }),
  toggleMobileMenu: () => set({ mobileMenuOpen: !get().mobileMenuOpen }),
}));
