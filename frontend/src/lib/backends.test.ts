import { afterEach, describe, expect, it } from 'vitest';
import { MockShell } from '../mock';
import { chordOptions, defaultSeparation, loadAvailability, separationOptions } from './backends';
import { setTransport } from './shell';

afterEach(() => setTransport(undefined));

describe('back-end choices', () => {
  it.each([
    ['everything', { demucs: true, spleeter: true, btc_chord: true }, ['demucs', 'spleeter'], ['crema', 'btc'], 'spleeter'],
    ['only Demucs', { demucs: true, spleeter: false, btc_chord: true }, ['demucs'], ['crema', 'btc'], 'demucs'],
    ['only Spleeter', { demucs: false, spleeter: true, btc_chord: false }, ['spleeter'], ['crema'], 'spleeter'],
    ['no separation', { demucs: false, spleeter: false, btc_chord: false }, [], ['crema'], null],
  ])('%s', (_, available, separation, chords, chosen) => {
    expect(separationOptions(available).map((option) => option.id)).toEqual(separation);
    expect(chordOptions(available).map((option) => option.id)).toEqual(chords);
    expect(defaultSeparation(available)).toBe(chosen);
  });

  it('counts nothing as installed when the program cannot say', async () => {
    const mock = new MockShell();
    mock.fail('get_backend_availability', 'models folder unreadable');
    setTransport(mock);
    expect(await loadAvailability()).toEqual({ demucs: false, spleeter: false, btc_chord: false });
  });
});
