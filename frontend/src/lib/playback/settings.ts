// The user's playback settings: the `controls` and `metronome` stores, applied to the engine,
// taken from each analysis the back end sends, and saved per song when the user changes the
// transposition or the count-in.
import { get } from 'svelte/store';
import { saveCountIn, savePitch, type SongAnalysis } from '../api';
import { pageLog } from '../page-log';
import { analysisUpdates, selectedSongId } from '../stores';
import type { TickRate } from './click-times';
import type { PlaybackEngine } from './engine';
import { METRONOME_DEFAULT, controls, metronome, type ControlsState } from './stores';

/** The transposition the page offers, semitones either way. */
export const PITCH_RANGE = 12;
/** The speeds the page offers, percent. */
export const SPEED_MIN_PERCENT = 50;
export const SPEED_MAX_PERCENT = 150;
export const SPEED_STEP_PERCENT = 5;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The user transposes (buttons, wheel, keys): −12..12, saved for the selected song. */
export function changePitch(semitones: number): void {
  const value = clamp(Math.round(semitones), -PITCH_RANGE, PITCH_RANGE);
  if (value === get(controls).pitchSemitones) return;
  controls.update((state) => ({ ...state, pitchSemitones: value }));
  const songId = get(selectedSongId);
  if (songId === null) return;
  savePitch(songId, value).catch((error) => pageLog('error', 'controls', 'save_pitch failed:', error));
}

export function stepPitch(semitones: number): void {
  changePitch(get(controls).pitchSemitones + semitones);
}

/** The speed in percent, in steps of 5 within 50..150. */
export function changeSpeedPercent(percent: number): void {
  const stepped = Math.round(percent / SPEED_STEP_PERCENT) * SPEED_STEP_PERCENT;
  const speed = clamp(stepped, SPEED_MIN_PERCENT, SPEED_MAX_PERCENT) / 100;
  controls.update((state) => ({ ...state, speed }));
}

export function stepSpeed(percent: number): void {
  changeSpeedPercent(Math.round(get(controls).speed * 100) + percent);
}

export function toggleMetronome(): void {
  controls.update((state) => ({ ...state, metronomeOn: !state.metronomeOn }));
}

/** The count-in switch, saved for the selected song (1 bar when on). */
export function setCountIn(on: boolean): void {
  metronome.update((state) => ({ ...state, countInEnabled: on }));
  const songId = get(selectedSongId);
  if (songId === null) return;
  saveCountIn(songId, on ? 1 : 0).catch((error) => pageLog('error', 'metronome', 'save_count_in failed:', error));
}

export function setTickRate(tickRate: TickRate): void {
  metronome.update((state) => ({ ...state, tickRate }));
}

/**
 * Keeps the engine in step with the settings: the controls as they change; the song's stored
 * transposition and count-in from each analysis the back end sends (a local chord edit leaves
 * them), their defaults while no analysis is loaded; the metronome's beats, count-in and
 * pattern. Returns the function that stops following.
 */
export function followSettings(engine: PlaybackEngine): () => void {
  let beatTimes: readonly number[] = [];
  const syncMetronome = () => {
    const { countInEnabled, tickRate } = get(metronome);
    engine.setMetronome({ beatTimes, countInBars: countInEnabled ? 1 : 0, tickRate });
  };

  let previous: ControlsState | null = null;
  const stopControls = controls.subscribe((next) => {
    const before = previous;
    previous = next;
    if (before?.vocalVol !== next.vocalVol) engine.setStemVolume('vocals', next.vocalVol);
    if (before?.instrVol !== next.instrVol) engine.setStemVolume('instrumental', next.instrVol);
    if (before?.speed !== next.speed) engine.setSpeed(next.speed);
    if (before?.pitchSemitones !== next.pitchSemitones) engine.setPitch(next.pitchSemitones);
    if (before?.metronomeOn !== next.metronomeOn || before?.metronomeVol !== next.metronomeVol) {
      engine.setMetronome({ enabled: next.metronomeOn, volume: next.metronomeVol });
    }
  });

  const applyStored = (analysis: SongAnalysis | null) => {
    controls.update((state) => ({ ...state, pitchSemitones: analysis?.pitch_semitones ?? 0 }));
    metronome.update((state) =>
      analysis ? { ...state, countInEnabled: analysis.count_in_bars > 0 } : { ...METRONOME_DEFAULT },
    );
  };
  const stopAnalysis = analysisUpdates.subscribe(({ analysis, fromBackEnd }) => {
    beatTimes = analysis?.beat_times ?? [];
    if (!analysis || fromBackEnd) applyStored(analysis);
    syncMetronome();
  });
  const stopMetronome = metronome.subscribe(syncMetronome);

  return () => {
    stopControls();
    stopAnalysis();
    stopMetronome();
  };
}
