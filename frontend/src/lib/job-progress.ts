// How a job's progress reads in the import toast and the reprocess bar.

const IMPORT_TITLES: Record<string, string> = {
  resolving: 'Resolving',
  downloading: 'Downloading',
  converting: 'Converting',
  hashing: 'Hashing',
  decoding: 'Decoding audio',
  preparing: 'Preparing',
  separating: 'Separating stems',
  analyzing: 'Analyzing',
  done: 'Import complete',
  error: 'Import failed',
  cancelled: 'Import cancelled',
};

/** The toast's title for an import stage; a stage it does not know reads as itself. */
export const importTitle = (stage: string): string => (Object.hasOwn(IMPORT_TITLES, stage) ? IMPORT_TITLES[stage] : stage);

/** True once a job has ended one way or another: it can no longer be cancelled. */
export const jobEnded = (stage: string): boolean => stage === 'done' || stage === 'error' || stage === 'cancelled';

const wholePercent = (fraction: number | null): number => Math.round((Number.isFinite(fraction) ? fraction! : 0) * 100);

/** "42%" for 0.42; no value reads as 0 %. */
export const percentText = (fraction: number | null): string => `${wholePercent(fraction)}%`;

/** The toast's fill in percent: never below a 2 % sliver, so a job at 0 still shows. */
export const toastFillPercent = (fraction: number | null): number => Math.max(2, wholePercent(fraction));

/** The reprocess bar's fill in percent, the fraction held within 0..1. */
export const barFillPercent = (fraction: number | null): number =>
  Math.min(1, Math.max(0, Number.isFinite(fraction) ? fraction! : 0)) * 100;

/**
 * The reprocess label's text: the message, or the stage without one. The back end's message
 * ends with " · " and the engine when it names one, and the label shows the engine beside it,
 * so the message drops that ending.
 */
export function reprocessText(message: string, stage: string, engine: string | null): string {
  const ending = engine ? ` · ${engine}` : null;
  const text = ending && message.endsWith(ending) ? message.slice(0, -ending.length) : message;
  return text || stage;
}
