// What the transport dock, the controls panel, the chord views and the engine share.
import { writable } from 'svelte/store';
import type { TickRate } from './click-times';
import { DEFAULT_METRONOME_VOLUME } from './engine';

export interface TransportState {
  isPlaying: boolean;
  positionSec: number;
  /** 0 while no song is loaded: playing and seeking are then unavailable. */
  durationSec: number;
  loading: boolean;
  /** The text of a failed stem load, or null. */
  error: string | null;
}

export interface ControlsState {
  /** Stem volumes, 0..1. */
  vocalVol: number;
  instrVol: number;
  /** Transposition in semitones; the page steps it within −12..12. */
  pitchSemitones: number;
  /** Playback speed factor; the page sets it within 0.5..1.5. */
  speed: number;
  metronomeOn: boolean;
  /** Metronome volume, 0..1. */
  metronomeVol: number;
}

export interface MetronomeState {
  countInEnabled: boolean;
  tickRate: TickRate;
}

export const TRANSPORT_IDLE: TransportState = {
  isPlaying: false,
  positionSec: 0,
  durationSec: 0,
  loading: false,
  error: null,
};

export const CONTROLS_DEFAULT: ControlsState = {
  vocalVol: 1,
  instrVol: 1,
  pitchSemitones: 0,
  speed: 1,
  metronomeOn: false,
  metronomeVol: DEFAULT_METRONOME_VOLUME,
};

export const METRONOME_DEFAULT: MetronomeState = { countInEnabled: false, tickRate: 'quarter' };

export const transport = writable<TransportState>({ ...TRANSPORT_IDLE });
export const controls = writable<ControlsState>({ ...CONTROLS_DEFAULT });
export const metronome = writable<MetronomeState>({ ...METRONOME_DEFAULT });
