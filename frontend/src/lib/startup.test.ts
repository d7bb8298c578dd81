import { get, writable } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { SONG_CHANGE_ORDER, followSongChanges, songChangeSteps } from './startup';
import { MockShell } from '../mock';
import { setTransport } from './shell';
import { controls } from './playback';
import { selectionRange, selectedSongId } from './stores';

afterEach(() => setTransport(undefined));

describe('song change', () => {
  it('runs its steps in their fixed order, whatever order they were given in, and only on a change', () => {
    const songId = writable<number | null>(null);
    const ran: string[] = [];
    const steps = Object.fromEntries(
      [...SONG_CHANGE_ORDER].reverse().map((name) => [name, (id: number | null) => ran.push(`${name} ${id}`)]),
    );
    const stop = followSongChanges(songId, steps);
    expect(ran).toEqual([]);
    songId.set(4);
    songId.set(4);
    expect(ran).toEqual(['analysis 4', 'playback 4', 'edits 4', 'speed 4', 'timeline 4']);
    stop();
  });

  it('loads the new analysis, puts the speed back to 100 % and clears the chord selection', () => {
    const mock = new MockShell();
    setTransport(mock);
    controls.update((state) => ({ ...state, speed: 0.75, pitchSemitones: 3 }));
    selectionRange.set({ from: 1, to: 2 });
    const stop = followSongChanges(selectedSongId, songChangeSteps);
    selectedSongId.set(1);
    stop();
    expect(mock.callsOf('get_song_analysis')).toEqual([{ songId: 1 }]);
    expect(get(controls)).toMatchObject({ speed: 1, pitchSemitones: 3 });
    expect(get(selectionRange)).toBeNull();
  });
});
