// The page's logger: the developer console, and the program's log through log_from_frontend.
import { logFromFrontend, type LogLevel } from './api';

const consoleMethods: Record<LogLevel, (...values: unknown[]) => void> = {
  error: (...values) => console.error(...values),
  warn: (...values) => console.warn(...values),
  info: (...values) => console.log(...values),
  debug: (...values) => console.debug(...values),
  trace: (...values) => console.debug(...values),
};

/** One value of a log line: texts as they are, errors as their stack, anything else as JSON. */
export function logValueText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.stack || value.message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // Cycles and big integers have no JSON text.
  }
  return String(value);
}

/**
 * Logs under a short target naming the page module ("controls", "timeline"). The line also
 * goes to the program's log; that send is not awaited and its failure is ignored.
 */
export function pageLog(level: LogLevel, target: string, ...values: unknown[]): void {
  consoleMethods[level](`[${target}]`, ...values);
  sendToProgram(level, target, values);
}

/**
 * As `pageLog`, for a line whose console words are fixed, any tag among them: the console gets
 * the values as they are, and the program's log the same words under `target`.
 */
export function pageLogVerbatim(level: LogLevel, target: string, ...values: unknown[]): void {
  consoleMethods[level](...values);
  sendToProgram(level, target, values);
}

function sendToProgram(level: LogLevel, target: string, values: unknown[]): void {
  logFromFrontend(level, target, values.map(logValueText).join(' ')).catch(() => {});
}
