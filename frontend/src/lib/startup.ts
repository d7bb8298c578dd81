// What happens before the page is shown, and in which order the page follows a song change.
import type { Readable } from 'svelte/store';
import { appWindow, subscribeJobEvents } from './api';
import { closeWindow, flushAtUnload, flushBeforeClose } from './close-window';
import { clearSelection, flushSave, leaveSong } from './editing';
import { controls, playbackSongChanged, startPlayback } from './playback';
import {
  LIBRARY_CHANGED,
  initSettings,
  jobEventHandlers,
  loadAnalysis,
  loadLibrary,
  onChange,
  selectedSongId,
  type SettingsStorage,
} from './stores';

/** The steps of a song change, in the order they run. */
export const SONG_CHANGE_ORDER = ['analysis', 'playback', 'edits', 'speed', 'timeline'] as const;
export type SongChangeStep = (typeof SONG_CHANGE_ORDER)[number];
export type SongChangeSteps = Partial<Record<SongChangeStep, (songId: number | null) => void>>;

/** Subscribes the steps to `songId` in SONG_CHANGE_ORDER; returns the function that detaches them. */
export function followSongChanges(songId: Readable<number | null>, steps: SongChangeSteps): () => void {
  const stops = SONG_CHANGE_ORDER.flatMap((name) => {
    const step = steps[name];
    return step ? [onChange(songId, step)] : [];
  });
  return () => stops.forEach((stop) => stop());
}

/** What a song change does. */
export const songChangeSteps: SongChangeSteps = {
  analysis: (songId) => void loadAnalysis(songId),
  playback: (songId) => void playbackSongChanged(songId),
  edits: leaveSong,
  speed: () => controls.update((state) => ({ ...state, speed: 1 })),
  timeline: clearSelection,
};

/**
 * Everything before the page is mounted: the stored settings, the job events, playback
 * following its settings, the song change subscribers, pending work sent before the window
 * closes (also when the window manager closes it) and at unload, and the library reload on
 * the page's own "library changed" event.
 */
export async function startPage(storage: SettingsStorage | null): Promise<void> {
  initSettings(storage);
  await Promise.all([subscribeJobEvents(jobEventHandlers), appWindow.onCloseRequested(() => void closeWindow())]);
  startPlayback();
  followSongChanges(selectedSongId, songChangeSteps);
  flushBeforeClose(flushSave);
  window.addEventListener('beforeunload', flushAtUnload);
  window.addEventListener(LIBRARY_CHANGED, () => void loadLibrary());
}
