// What happens before the page is shown, and in which order the page follows a song change.
import type { Readable } from 'svelte/store';
import { subscribeJobEvents } from './api';
import { flushAtUnload } from './close-window';
import {
  LIBRARY_CHANGED,
  controls,
  initSettings,
  jobEventHandlers,
  loadAnalysis,
  loadLibrary,
  selectedSongId,
  selectionRange,
  type SettingsStorage,
} from './stores';

/** The steps of a song change, in the order they run. */
export const SONG_CHANGE_ORDER = ['analysis', 'playback', 'edits', 'speed', 'timeline'] as const;
export type SongChangeStep = (typeof SONG_CHANGE_ORDER)[number];
export type SongChangeSteps = Partial<Record<SongChangeStep, (songId: number | null) => void>>;

/** Calls `step` on every change of `store`, not with the value it holds when subscribing. */
function onChange<T>(store: Readable<T>, step: (value: T) => void): () => void {
  let first = true;
  return store.subscribe((value) => {
    if (first) first = false;
    else step(value);
  });
}

/** Subscribes the steps to `songId` in SONG_CHANGE_ORDER; returns the function that detaches them. */
export function followSongChanges(songId: Readable<number | null>, steps: SongChangeSteps): () => void {
  const stops = SONG_CHANGE_ORDER.flatMap((name) => {
    const step = steps[name];
    return step ? [onChange(songId, step)] : [];
  });
  return () => stops.forEach((stop) => stop());
}

/** What a song change does. Playback stops and loads the new stems, and a pending chord save is sent, at their own steps. */
export const songChangeSteps: SongChangeSteps = {
  analysis: (songId) => void loadAnalysis(songId),
  speed: () => controls.update((state) => ({ ...state, speed: 1 })),
  timeline: () => selectionRange.set(null),
};

/**
 * Everything before the page is mounted: the stored settings, the job events, the song
 * change subscribers, pending work sent at unload, and the library reload on the page's own
 * "library changed" event.
 */
export async function startPage(storage: SettingsStorage | null): Promise<void> {
  initSettings(storage);
  await subscribeJobEvents(jobEventHandlers);
  followSongChanges(selectedSongId, songChangeSteps);
  window.addEventListener('beforeunload', flushAtUnload);
  window.addEventListener(LIBRARY_CHANGED, () => void loadLibrary());
}
