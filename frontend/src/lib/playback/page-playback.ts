// The page's one engine, and the operations the views and the key bindings call on it.
import { get } from 'svelte/store';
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

/**
 * Moves by `deltaSec` from the position: never before 0, nor past the end when the duration
 * is known.
 */
export function transportSeekBy(deltaSec: number): void {
  const { positionSec, durationSec } = get(transport);
  const target = Math.max(0, positionSec + deltaSec);
  control.seek(durationSec > 0 ? Math.min(durationSec, target) : target);
}

/** The song-change step of playback (see startup): stops, then loads the selected song's stems. */
export const playbackSongChanged = (songId: number | null): Promise<void> => loader.songChanged(songId);

/** Applies the settings to the engine for the page's whole life. */
export function startPlayback(): void {
  followSettings(playbackEngine);
}
