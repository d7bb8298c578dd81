// What the transport dock, the controls panel and the playback engine share.
import { writable } from 'svelte/store';

export interface TransportState {
  isPlaying: boolean;
  positionSec: number;
  durationSec: number;
  loading: boolean;
  /** The text of a failed stem load, or null. */
  error: string | null;
}

export interface ControlsState {
  /** Stem volumes, 0..1. */
  vocalVol: number;
  instrVol: number;
  /** Transposition in semitones, -12..12. */
  pitchSemitones: number;
  /** Playback speed factor, 0.5..1.5. */
  speed: number;
  metronomeOn: boolean;
  /** Metronome volume, 0..1. */
  metronomeVol: number;
}

export type TickRate = 'quarter' | 'eighth' | 'half-down' | 'half-up';

export interface MetronomeState {
  countInEnabled: boolean;
  tickRate: TickRate;
}

export const transport = writable<TransportState>({
  isPlaying: false,
  positionSec: 0,
  durationSec: 0,
  loading: false,
  error: null,
});

export const controls = writable<ControlsState>({
  vocalVol: 1,
  instrVol: 1,
  pitchSemitones: 0,
  speed: 1,
  metronomeOn: false,
  metronomeVol: 0.6,
});

export const metronome = writable<MetronomeState>({ countInEnabled: false, tickRate: 'quarter' });
