import { afterEach, describe, expect, it, vi } from 'vitest';
import { MockShell } from '../mock';
import { logValueText, pageLog, pageLogVerbatim } from './page-log';
import { setTransport } from './shell';

afterEach(() => {
  setTransport(undefined);
  vi.restoreAllMocks();
});

describe('pageLog', () => {
  const circular: Record<string, unknown> = { name: 'loop' };
  circular.self = circular;
  const stackless = new Error('no stack here');
  stackless.stack = '';

  it.each([
    ['a text', 'save_pitch failed:', 'save_pitch failed:'],
    ['a number', 3, '3'],
    ['a record', { songId: 4, bars: [1, 2] }, '{"songId":4,"bars":[1,2]}'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['a circular record', circular, '[object Object]'],
    ['a big integer', 10n, '10'],
    ['an error without a stack', stackless, 'no stack here'],
  ])('writes %s as %s', (_, value, text) => expect(logValueText(value)).toBe(text));

  it('writes an error as its stack trace', () => {
    const error = new Error('decode failed');
    expect(logValueText(error)).toBe(error.stack);
    expect(logValueText(error)).toContain('decode failed');
  });

  it.each([
    ['error', 'error'],
    ['warn', 'warn'],
    ['info', 'log'],
    ['debug', 'debug'],
    ['trace', 'debug'],
  ] as const)('sends %s to the console as %s and to the program joined by spaces', async (level, method) => {
    const mock = new MockShell();
    setTransport(mock);
    const written = vi.spyOn(console, method).mockImplementation(() => {});
    pageLog(level, 'controls', 'save_pitch failed:', 'song 4 not found', { semitones: 3 });
    expect(written).toHaveBeenCalledWith('[controls]', 'save_pitch failed:', 'song 4 not found', { semitones: 3 });
    await Promise.resolve();
    expect(mock.callsOf('log_from_frontend')).toEqual([
      { level, target: 'controls', message: 'save_pitch failed: song 4 not found {"semitones":3}' },
    ]);
  });

  it('keeps fixed console words as they are and sends them to the program under the target', async () => {
    const mock = new MockShell();
    setTransport(mock);
    const written = vi.spyOn(console, 'error').mockImplementation(() => {});
    pageLogVerbatim('error', 'editing', '[chordMutations] save_chords failed:', 'library db not found');
    expect(written).toHaveBeenCalledWith('[chordMutations] save_chords failed:', 'library db not found');
    await Promise.resolve();
    expect(mock.callsOf('log_from_frontend')).toEqual([
      { level: 'error', target: 'editing', message: '[chordMutations] save_chords failed: library db not found' },
    ]);
  });

  it('ignores a failing send', async () => {
    const mock = new MockShell();
    mock.fail('log_from_frontend', 'library db not found');
    setTransport(mock);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    pageLog('warn', 'metronome', 'save_count_in failed:', 'x');
    await new Promise((resolve) => setTimeout(resolve));
    process.off('unhandledRejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
