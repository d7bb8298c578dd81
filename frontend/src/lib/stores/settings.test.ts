import { get } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { SIMPLIFY_KEY, VIEW_MODE_KEY, initSettings, simplifyChords, viewMode, type SettingsStorage } from '.';

/** A storage over a map; `fails` makes reads or writes throw. */
function storage(values: Record<string, string>, fails: { read?: boolean; write?: boolean } = {}) {
  const map = new Map(Object.entries(values));
  const store: SettingsStorage = {
    getItem: (key) => {
      if (fails.read) throw new Error('storage is off');
      return map.get(key) ?? null;
    },
    setItem: (key, value) => {
      if (fails.write) throw new Error('quota exceeded');
      map.set(key, value);
    },
  };
  return { store, map };
}

let stop = () => {};
afterEach(() => stop());

describe('settings in local storage', () => {
  it.each([
    [{ [VIEW_MODE_KEY]: 'grid', [SIMPLIFY_KEY]: '1' }, 'grid', true],
    [{ [VIEW_MODE_KEY]: 'timeline', [SIMPLIFY_KEY]: '0' }, 'timeline', false],
    [{ [VIEW_MODE_KEY]: 'Grid', [SIMPLIFY_KEY]: 'true' }, 'timeline', false],
    [{ [VIEW_MODE_KEY]: '', [SIMPLIFY_KEY]: '01' }, 'timeline', false],
    [{}, 'timeline', false],
  ])('%o opens %s with simplify %s and writes them back', (stored, mode, simplify) => {
    const { store, map } = storage(stored);
    stop = initSettings(store);
    expect([get(viewMode), get(simplifyChords)]).toEqual([mode, simplify]);
    expect(Object.fromEntries(map)).toEqual({ [VIEW_MODE_KEY]: mode, [SIMPLIFY_KEY]: simplify ? '1' : '0' });
  });

  it('writes every change', () => {
    const { store, map } = storage({});
    stop = initSettings(store);
    viewMode.set('grid');
    simplifyChords.set(true);
    expect(Object.fromEntries(map)).toEqual({ [VIEW_MODE_KEY]: 'grid', [SIMPLIFY_KEY]: '1' });
  });

  it.each<[string, { read?: boolean; write?: boolean } | null]>([
    ['a failing read', { read: true }],
    ['a failing write', { write: true }],
    ['no storage at all', null],
  ])('falls back to the defaults and keeps working with %s', (_, fails) => {
    const store = fails === null ? null : storage({ [VIEW_MODE_KEY]: 'grid' }, fails).store;
    viewMode.set('grid');
    stop = initSettings(store);
    if (fails?.write) expect(get(viewMode)).toBe('grid');
    else expect(get(viewMode)).toBe('timeline');
    expect(() => simplifyChords.set(true)).not.toThrow();
    expect(get(simplifyChords)).toBe(true);
  });
});
