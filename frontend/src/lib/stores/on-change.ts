import type { Readable } from 'svelte/store';

/** Calls `step` on every change of `store`, not with the value it holds when subscribing. */
export function onChange<T>(store: Readable<T>, step: (value: T) => void): () => void {
  let first = true;
  return store.subscribe((value) => {
    if (first) first = false;
    else step(value);
  });
}
