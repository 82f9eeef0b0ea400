export * from './profil';
export * from './useProfilesStore';
