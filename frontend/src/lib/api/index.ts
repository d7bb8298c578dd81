// The one place where the page's names meet the shell's command and event names.
export * from './commands';
export * from './events';
export * from './shell';
export type * from './types';
