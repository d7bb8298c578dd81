// The song's key as the info bar names it: a sharp root and the scale's family.
import type { SongAnalysis } from '../api';
import { SHARP_NAMES, pitchClass } from './names';

const FAMILIES: Record<string, string> = {
  Major: 'Major',
  Huzam: 'Major',
  Peiraiotikos: 'Major',
  Hidjaz: 'Hidjaz',
  Hidjazkar: 'Hidjaz',
};

export interface KeyText {
  /** "A Minor", the stored key text, or "—". */
  text: string;
  /** The scale and the confidence ("Harmonic Minor · 73%"), or null without a scale. */
  detail: string | null;
}

type KeyFields = Pick<SongAnalysis, 'key' | 'key_root_pc' | 'key_scale' | 'key_confidence'>;

export function keyText(analysis: KeyFields | null): KeyText {
  if (!analysis) return { text: '—', detail: null };
  const scale = analysis.key_scale ?? '';
  const root = analysis.key_root_pc;
  const text =
    typeof root === 'number' && Number.isFinite(root) && scale !== ''
      ? `${SHARP_NAMES[pitchClass(Math.trunc(root))]} ${FAMILIES[scale] ?? 'Minor'}`
      : analysis.key || '—';
  if (scale === '') return { text, detail: null };
  const confidence = analysis.key_confidence;
  const detail =
    typeof confidence === 'number' && Number.isFinite(confidence) ? `${scale} · ${Math.round(confidence)}%` : scale;
  return { text, detail };
}

/** A tempo as the views show it: the nearest whole number, or "—". */
export function bpmText(bpm: number | null | undefined): string {
  return typeof bpm === 'number' && Number.isFinite(bpm) ? String(Math.round(bpm)) : '—';
}
