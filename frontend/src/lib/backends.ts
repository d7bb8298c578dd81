// The separation and chord back ends the user may choose, from what the program has installed.
import { getBackendAvailability, type BackendAvailability, type ChordBackend, type SeparationBackend } from './api';

export interface BackendOption<Id extends string> {
  id: Id;
  label: string;
}

/** What the pickers assume before the program answers, and when it cannot. */
export const NO_BACKENDS: BackendAvailability = { demucs: false, spleeter: false, btc_chord: false };

/** The program's answer, or nothing available when it fails. */
export const loadAvailability = (): Promise<BackendAvailability> =>
  getBackendAvailability().catch(() => ({ ...NO_BACKENDS }));

/** Demucs, then Spleeter, each when installed. */
export function separationOptions(available: BackendAvailability): BackendOption<SeparationBackend>[] {
  return [
    ...(available.demucs ? [{ id: 'demucs' as const, label: 'Demucs' }] : []),
    ...(available.spleeter ? [{ id: 'spleeter' as const, label: 'Spleeter' }] : []),
  ];
}

/** CREMA always, then BTC when installed. */
export function chordOptions(available: BackendAvailability): BackendOption<ChordBackend>[] {
  return [{ id: 'crema', label: 'CREMA' }, ...(available.btc_chord ? [{ id: 'btc' as const, label: 'BTC' }] : [])];
}

/** The separation a new job uses until the user picks one: Spleeter when installed, else Demucs, else none. */
export function defaultSeparation(available: BackendAvailability): SeparationBackend | null {
  if (available.spleeter) return 'spleeter';
  return available.demucs ? 'demucs' : null;
}
