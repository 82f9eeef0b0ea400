export * from './format';
export * from './dates';
export * from './validation';
export * from './identifiants';
