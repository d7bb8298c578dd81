// The engine on a fake audio context whose clock moves only when the test moves it, together
// with the page's (fake) timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakePlatform, encodeStem, type FakeSource } from '../../../tests/fixtures/fake-audio';
import { PlaybackEngine } from './engine';

let platform: FakePlatform;
let engine: PlaybackEngine;
let clockMs = 0;

beforeEach(() => {
  vi.useFakeTimers();
  platform = new FakePlatform();
  engine = new PlaybackEngine(platform);
  clockMs = 0;
});
afterEach(() => {
  vi.useRealTimers();
});

/** Moves the audio clock and the timers together to `seconds`, 10 ms at a time. */
function runUntil(seconds: number): void {
  while (clockMs < Math.round(seconds * 1000)) {
    clockMs += 10;
    platform.ctx.currentTime = clockMs / 1000;
    vi.advanceTimersByTime(10);
  }
}

/** Beats every `interval` seconds from 0 over `seconds`. */
const beatsEvery = (interval: number, seconds: number) =>
  Array.from({ length: Math.floor(seconds / interval) }, (_, i) => +(i * interval).toFixed(6));

async function loadSong(key = '1', seconds = 12): Promise<void> {
  const urls = platform.addSong(key, seconds);
  await engine.loadSong(key, urls.vocals, urls.instrumental);
}

const isClick = (source: FakeSource) => source.buffer?.numberOfChannels === 1;
/** Every play of the stems so far, vocals before instrumental at each start. */
const stemSources = () => platform.stemPlays;
/** Start times (audio clock) of the clicks heard so far or scheduled to be heard. */
const heardClicks = () =>
  platform.ctx.sources
    .filter((source) => isClick(source) && source.heard)
    .map((source) => source.startedAt!)
    .sort((a, b) => a - b);
const near = (times: number[]) => times.map((t) => expect.closeTo(t, 9));

describe('count-in', () => {
  it('at 120 BPM starts the song 2.02 s after play, with four clicks, while the clock holds the start position', async () => {
    await loadSong();
    engine.setMetronome({ beatTimes: beatsEvery(0.5, 12), countInBars: 1 });
    engine.seek(3);
    runUntil(5);
    engine.play();

    const [vocals, instrumental] = stemSources();
    for (const source of [vocals, instrumental]) {
      expect(source.startedAt).toBeCloseTo(7.02, 9);
      expect(source.offset).toBe(3);
    }
    // The metronome is off: the count-in clicks sound all the same.
    expect(heardClicks()).toEqual(near([5.12, 5.62, 6.12, 6.62]));
    runUntil(6.5);
    expect(engine.currentTime()).toBe(3);
    runUntil(7.52);
    expect(engine.currentTime()).toBeCloseTo(3.5, 9);
  });

  it('with the metronome on, the beat clicks follow the count-in on the song grid, none twice', async () => {
    await loadSong();
    engine.setMetronome({ beatTimes: beatsEvery(0.5, 12), countInBars: 1, enabled: true });
    engine.play();
    runUntil(4);
    expect(heardClicks()).toEqual(near([0.12, 0.62, 1.12, 1.62, 2.12, 2.62, 3.12, 3.62, 4.12]));
  });

  it('is played again by a seek while playing; a seek while paused only moves', async () => {
    await loadSong();
    engine.setMetronome({ beatTimes: beatsEvery(0.5, 12), countInBars: 1 });
    engine.seek(4);
    expect(engine.isPlaying).toBe(false);
    expect(engine.currentTime()).toBe(4);
    expect(stemSources()).toEqual([]);

    engine.play();
    runUntil(3);
    expect(engine.currentTime()).toBeCloseTo(4.98, 9);
    engine.seek(8);
    const [vocals] = stemSources().slice(-2);
    expect(vocals.startedAt).toBeCloseTo(5.02, 9);
    expect(vocals.offset).toBe(8);
    expect(heardClicks().filter((t) => t > 3)).toEqual(near([3.12, 3.62, 4.12, 4.62]));
    runUntil(4);
    expect(engine.currentTime()).toBe(8);
  });
});

describe('speed', () => {
  it('from 100 % to 50 % while playing keeps the position continuous and halves its advance', async () => {
    await loadSong();
    engine.play();
    runUntil(2);
    expect(engine.currentTime()).toBeCloseTo(2, 9);
    engine.setSpeed(0.5);
    expect(engine.currentTime()).toBeCloseTo(2, 9);
    runUntil(3);
    expect(engine.currentTime()).toBeCloseTo(2.5, 9);
    for (const source of stemSources()) expect(source.playbackRate.value).toBe(0.5);
    for (const node of platform.stretchNodes) expect(node.param('playbackRate')).toBe(0.5);
  });

  // Changed just before a click (its replacement within the horizon or beyond it), just after
  // one, and while one is about to sound.
  it.each([0.95, 0.85, 1.3, 1.05, 1.08])('changed to 50 %% at %f s sounds every beat once', async (changeAt) => {
    await loadSong();
    engine.setMetronome({ beatTimes: beatsEvery(0.5, 12), enabled: true });
    engine.play();
    runUntil(changeAt);
    engine.setSpeed(0.5);
    runUntil(changeAt + 3);
    // Each click back to the song time it marks: it starts 0.1 s after the song reaches it.
    const songTimes = heardClicks().map((start) => {
      const at = start - 0.1;
      return +(at < changeAt ? at : changeAt + (at - changeAt) * 0.5).toFixed(6);
    });
    const reached = changeAt + 3 * 0.5;
    // Playback started on the first beat, which is not clicked.
    expect(songTimes).toEqual(beatsEvery(0.5, 12).filter((beat) => beat > 0 && beat <= reached + 0.1));
  });

  it('is bounded to 0.25 .. 4', async () => {
    await loadSong();
    engine.play();
    for (const [asked, set] of [
      [0.1, 0.25],
      [9, 4],
      [1.5, 1.5],
    ]) {
      engine.setSpeed(asked);
      expect(engine.speed).toBe(set);
    }
  });
});

describe('metronome settings', () => {
  it('a volume-only change sets the gain and reschedules nothing', async () => {
    await loadSong();
    engine.setMetronome({ beatTimes: beatsEvery(0.5, 12), enabled: true });
    engine.play();
    runUntil(1.05);
    const before = platform.ctx.sources.map((source) => ({ ...source }));
    engine.setMetronome({ volume: 0.2 });
    engine.setMetronome({ volume: 0.2, enabled: true, beatTimes: beatsEvery(0.5, 12) });
    expect(platform.ctx.sources.map((source) => ({ ...source }))).toEqual(before);
    expect(platform.ctx.gains[3].gain.value).toBe(0.2);
  });

  it('a new tick pattern silences the clicks that left it and schedules those that joined it', async () => {
    await loadSong();
    engine.setMetronome({ beatTimes: beatsEvery(0.5, 12), enabled: true, tickRate: 'eighth' });
    engine.play();
    runUntil(0.96);
    // Song time 1.0 is about to be clicked at 1.1; the eighth at 1.25 not yet.
    engine.setMetronome({ tickRate: 'half-up' });
    runUntil(3);
    expect(heardClicks()).toEqual(near([0.35, 0.6, 0.85, 1.6, 2.6]));
  });

  it('switched off while playing silences the clicks ahead; on again, clicks from the position', async () => {
    await loadSong();
    engine.setMetronome({ beatTimes: beatsEvery(0.5, 12), enabled: true });
    engine.play();
    runUntil(0.95);
    engine.setMetronome({ enabled: false });
    runUntil(2.2);
    engine.setMetronome({ enabled: true });
    runUntil(3);
    expect(heardClicks()).toEqual(near([0.6, 2.6, 3.1]));
  });
});

describe('play, pause and the end of the song', () => {
  it('pause keeps the position and silences every click; play goes on from there', async () => {
    await loadSong();
    engine.setMetronome({ beatTimes: beatsEvery(0.5, 12), enabled: true });
    engine.play();
    runUntil(1.95);
    engine.pause();
    expect(engine.currentTime()).toBeCloseTo(1.95, 9);
    expect(heardClicks()).toEqual(near([0.6, 1.1, 1.6]));
    expect(stemSources().every((source) => source.stopped && source.disconnected)).toBe(true);
    runUntil(3);
    expect(engine.currentTime()).toBeCloseTo(1.95, 9);
    engine.play();
    expect(stemSources().at(-1)!.offset).toBeCloseTo(1.95, 9);
  });

  it('ends at the song end when a stem runs out, and stop returns to the start', async () => {
    await loadSong('1', 2);
    engine.play();
    runUntil(2.1);
    stemSources()[0].end();
    expect(engine.isPlaying).toBe(false);
    expect(engine.currentTime()).toBe(2);
    engine.stop();
    expect(engine.currentTime()).toBe(0);
  });

  it('transposes both stems by whole semitones within two octaves', async () => {
    await loadSong();
    engine.play();
    for (const [asked, set] of [
      [3.4, 3],
      [-30, -24],
      [25, 24],
    ]) {
      engine.setPitch(asked);
      expect(platform.stretchNodes.map((node) => node.param('pitchSemitones'))).toEqual([set, set]);
    }
  });

  it('plays nothing while no song is loaded', () => {
    engine.play();
    expect(engine.isPlaying).toBe(false);
    expect(engine.currentTime()).toBe(0);
    expect(platform.ctx.sources).toEqual([]);
  });
});

describe('loading a song', () => {
  it('builds the graph once and loads the worklet before the song can play', async () => {
    await loadSong('1');
    await loadSong('2');
    expect(platform.contextsCreated).toBe(1);
    expect(platform.ctx.modulesLoaded).toEqual(['/worklet.js']);
    expect(engine.duration).toBe(12);
    expect(engine.loadedKey).toBe('2');
  });

  it('a newer load cancels the one in flight, which then ends quietly', async () => {
    platform.holdFetches = true;
    const a = platform.addSong('a', 3);
    const b = platform.addSong('b', 4);
    const loadingA = engine.loadSong('a', a.vocals, a.instrumental);
    const loadingB = engine.loadSong('b', b.vocals, b.instrumental);
    expect(platform.pendingFetches.slice(0, 2).map((f) => f.signal.aborted)).toEqual([true, true]);
    for (const pending of platform.pendingFetches) pending.reply();
    await Promise.all([loadingA, loadingB]);
    expect(platform.stemsRead).toEqual(['b/vocals', 'b/instrumental']);
    expect(engine.loadedKey).toBe('b');
    expect(engine.duration).toBe(4);
  });

  it('the same key while it loads joins the running load', async () => {
    platform.holdFetches = true;
    const a = platform.addSong('a', 3);
    const first = engine.loadSong('a', a.vocals, a.instrumental);
    expect(engine.loadSong('a', a.vocals, a.instrumental)).toBe(first);
    for (const pending of platform.pendingFetches) pending.reply();
    await first;
    expect(platform.fetched.length).toBe(2);
  });

  it.each([
    { name: 'a missing vocal stem', status: { vocals: 404 }, text: 'fetch vocals: 404' },
    { name: 'a refused instrumental stem', status: { instrumental: 403 }, text: 'fetch instrumental: 403' },
  ])('fails on $name with the fetch text and unloads the song before', async ({ status, text }) => {
    await loadSong('before', 5);
    platform.holdFetches = true;
    const urls = platform.addSong('new', 3);
    const loading = engine.loadSong('new', urls.vocals, urls.instrumental);
    for (const pending of platform.pendingFetches) {
      pending.reply(pending.url.includes('vocals') ? (status.vocals ?? 200) : (status.instrumental ?? 200));
    }
    await expect(loading).rejects.toBe(text);
    expect(engine.duration).toBe(0);
    expect(engine.getStemRMS('vocals')).toBeNull();
    engine.play();
    expect(engine.isPlaying).toBe(false);
  });

  it('fails with the decoder text for a file it cannot decode', async () => {
    const urls = platform.addSong('x', 1);
    platform.files.set(urls.instrumental, encodeStem('broken', new Float32Array(4)));
    await expect(engine.loadSong('x', urls.vocals, urls.instrumental)).rejects.toBe('Unable to decode audio data');
    expect(engine.duration).toBe(0);
  });

  it('computes the envelopes once per song and tells the listeners at every load', async () => {
    const heard: string[] = [];
    const unsubscribe = engine.subscribeRMS((key) => heard.push(key));
    await loadSong('1', 1);
    const first = engine.getStemRMS('vocals');
    expect(first?.length).toBe(100);
    expect(first?.every((value) => value === 1)).toBe(true);
    expect(engine.getRMSHopSec()).toBe(0.01);
    engine.unload();
    expect(engine.getStemRMS('vocals')).toBeNull();
    await loadSong('1', 1);
    expect(engine.getStemRMS('vocals')).toBe(first);
    unsubscribe();
    await loadSong('2', 1);
    expect(heard).toEqual(['1', '1']);
  });
});
