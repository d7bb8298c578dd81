// Page-wide state on svelte/store: subscribers are told synchronously, in the order they
// subscribed, and a new subscriber at once with the current value.
export * from './edits';
export * from './jobs';
export * from './library';
export * from './on-change';
export * from './settings';
export * from './song';
