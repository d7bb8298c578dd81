// The page's one engine, and the operations the views and the key bindings call on it.
import { get } from 'svelte/store';
import { importDone, onChange, reprocessDone, selectedSongId } from '../stores';
import { webAudio } from './audio';
import { PlaybackEngine } from './engine';
import { followSettings } from './settings';
import { SongLoader } from './song-loading';
import { transport } from './stores';
import { TransportControl, animationFrames } from './transport';

export const playbackEngine = new PlaybackEngine(webAudio);
const control = new TransportControl(playbackEngine, transport, animationFrames);
const loader = new SongLoader(playbackEngine, control);

export const transportPlay = (): void => control.play();
export const transportPause = (): void => control.pause();
export const transportTogglePlay = (): void => control.togglePlay();
export const transportStop = (): void => control.stop();
/** Moves to song time `t` seconds (bounded by the song). */
export const transportSeek = (t: number): void => control.seek(t);

/** Moves by `deltaSec` from the position (the key bindings' steps). */
export const transportSeekBy = (deltaSec: number): void => control.seekBy(deltaSec);

/** The song-change step of playback (see startup): stops, then loads the selected song's stems. */
export const playbackSongChanged = (songId: number | null): Promise<void> => loader.songChanged(songId);

/**
 * A job that wrote the selected song's stems makes it playable where it was not: after its
 * import (it may have been selected while it was imported), and after a reprocess of a song
 * whose stems could not be loaded. A song that plays keeps the stems it has.
 */
function followFinishedJobs(): void {
  const selected = (songId: number) => get(selectedSongId) === songId;
  onChange(importDone, (done) => {
    if (done && selected(done.song_id)) void loader.songChanged(done.song_id);
  });
  onChange(reprocessDone, (done) => {
    if (done && selected(done.song_id) && get(transport).error !== null) void loader.songChanged(done.song_id);
  });
}

/** Applies the settings to the engine, and follows the jobs, for the page's whole life. */
export function startPlayback(): void {
  followSettings(playbackEngine);
  followFinishedJobs();
}
