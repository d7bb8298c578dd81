import { describe, expect, it } from 'vitest';
import { timeText } from './time-text';

describe('time text', () => {
  it.each([
    [0, '0:00'],
    [59.99, '0:59'],
    [61, '1:01'],
    [3725.5, '62:05'],
    [-3, '0:00'],
    [Number.NaN, '0:00'],
  ])('%f s reads %s', (seconds, text) => {
    expect(timeText(seconds)).toBe(text);
  });
});
