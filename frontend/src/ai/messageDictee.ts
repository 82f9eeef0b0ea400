import { friendlyError } from '../lib/api/erreurs';

export const messageDictee = (message: string): string => (message.includes('__NO_CREDITS__') ? friendlyError(message) : message);
