// Playback as the page wires it, over the mock shell (the back end's replies) and a fake audio
// context: the song selection, the stored transposition and count-in, the user's changes.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakePlatform, encodeStem } from '../../../tests/fixtures/fake-audio';
import { FakeFrames } from '../../../tests/fixtures/fake-frames';
import { FIXTURE_SONG, MockShell, type MockSongSeed } from '../../mock';
import { convertFileSrc, setTransport } from '../shell';
import { selectedSongId, setAnalysisLocal } from '../stores';
import { PlaybackEngine } from './engine';
import { changePitch, followSettings, setCountIn, setTickRate, stepPitch, stepSpeed } from './settings';
import { SongLoader } from './song-loading';
import { CONTROLS_DEFAULT, METRONOME_DEFAULT, TRANSPORT_IDLE, controls, metronome, transport } from './stores';
import { TransportControl } from './transport';

/** Lets every reply and its handlers run. */
const settle = () => new Promise((resolve) => setTimeout(resolve));

let mock: MockShell;
let platform: FakePlatform;
let engine: PlaybackEngine;
let frames: FakeFrames;
let control: TransportControl;
let loader: SongLoader;
let stops: (() => void)[];

/** The mock library's songs, with their stems served to the fake context. */
function library(songs: MockSongSeed[]) {
  mock = new MockShell({ songs });
  setTransport(mock);
  for (const song of mock.library.songs) {
    for (const stem of ['vocals', 'instrumental'] as const) {
      const samples = new Float32Array(44_100 * 2).fill(0.25);
      platform.files.set(convertFileSrc(mock.library.stemPath(song, stem)), encodeStem(`${song.id}/${stem}`, samples));
    }
  }
}

beforeEach(() => {
  platform = new FakePlatform();
  engine = new PlaybackEngine(platform);
  frames = new FakeFrames();
  control = new TransportControl(engine, transport, frames);
  loader = new SongLoader(engine, control);
  transport.set({ ...TRANSPORT_IDLE });
  controls.set({ ...CONTROLS_DEFAULT });
  metronome.set({ ...METRONOME_DEFAULT });
  selectedSongId.set(null);
  setAnalysisLocal(null);
  stops = [];
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  stops.forEach((stop) => stop());
  setTransport(undefined);
  vi.restoreAllMocks();
});

describe('the song selection', () => {
  it('loads the selected song: loading, then its duration, ready to play', async () => {
    library([{ analysis: { duration_sec: 2 } }]);
    const loading = loader.songChanged(1);
    expect(get(transport)).toEqual({ ...TRANSPORT_IDLE, loading: true });
    await loading;
    expect(get(transport)).toEqual({ ...TRANSPORT_IDLE, durationSec: 2 });
    expect(engine.loadedKey).toBe('1');
    control.play();
    expect(get(transport).isPlaying).toBe(true);
  });

  it('shows a failed stem load, leaves nothing playable, and forgets the song played before', async () => {
    library([{}, { stems: false }]);
    await loader.songChanged(1);
    control.play();
    const failing = loader.songChanged(2);
    expect(engine.isPlaying).toBe(false);
    await failing;
    expect(get(transport)).toEqual({
      ...TRANSPORT_IDLE,
      error: `vocals stem missing: ${mock.library.stemPath(mock.library.songs[1], 'vocals')}`,
    });
    control.togglePlay();
    expect(engine.isPlaying).toBe(false);
    expect(get(transport).isPlaying).toBe(false);
    expect(engine.getStemRMS('vocals')).toBeNull();
  });

  it('shows the fetch text when a stem file cannot be fetched', async () => {
    library([{}]);
    platform.files.delete(convertFileSrc(mock.library.stemPath(mock.library.songs[0], 'instrumental')));
    await loader.songChanged(1);
    expect(get(transport)).toEqual({ ...TRANSPORT_IDLE, error: 'fetch instrumental: 404' });
  });

  it('A then B selected quickly fetches and decodes only B', async () => {
    library([{}, {}]);
    const replies: (() => void)[] = [];
    const answer = mock.library;
    mock.handle('get_stem_urls', ({ songId }) => {
      const song = answer.find(songId);
      return new Promise((resolve) =>
        replies.push(() =>
          resolve({ vocals: answer.stemPath(song, 'vocals'), instrumental: answer.stemPath(song, 'instrumental'), duration_sec: 2 }),
        ),
      );
    });
    const a = loader.songChanged(1);
    const b = loader.songChanged(2);
    replies.forEach((reply) => reply());
    await Promise.all([a, b]);
    expect(platform.fetched.every((url) => url.includes('0002'))).toBe(true);
    expect(platform.stemsRead).toEqual(['2/vocals', '2/instrumental']);
    expect(engine.loadedKey).toBe('2');
  });

  it('shows a seek made while the stems load at once, and plays from there once they have loaded', async () => {
    library([{ analysis: { duration_sec: 2 } }]);
    const loading = loader.songChanged(1);
    control.seek(1.5);
    expect(get(transport)).toEqual({ ...TRANSPORT_IDLE, loading: true, positionSec: 1.5 });
    await loading;
    expect(get(transport)).toEqual({ ...TRANSPORT_IDLE, durationSec: 2, positionSec: 1.5 });
    expect(engine.currentTime()).toBe(1.5);
  });

  it.each([
    ['another song is selected before the first has loaded', [{}, {}], 2, 0],
    ["the song's stems cannot be loaded", [{ stems: false }], 1, 0],
  ] as const)('forgets a seek made while the stems load when %s', async (_, songs, last, position) => {
    library(songs.map((song) => ({ ...song })));
    const first = loader.songChanged(1);
    control.seek(1.5);
    const settled = last === 1 ? first : loader.songChanged(last);
    await Promise.all([first, settled]);
    expect(get(transport).positionSec).toBe(position);
    expect(engine.currentTime()).toBe(position);
  });

  it('with no song selected stops, unloads and shows nothing', async () => {
    library([{}]);
    await loader.songChanged(1);
    control.play();
    await loader.songChanged(null);
    expect(get(transport)).toEqual(TRANSPORT_IDLE);
    expect(engine.duration).toBe(0);
  });
});

describe('the transport', () => {
  it('copies the clock on every frame while playing, and stops after the frame where the song ended', async () => {
    library([{ analysis: { duration_sec: 2 } }]);
    await loader.songChanged(1);
    control.play();
    platform.ctx.currentTime = 0.5;
    frames.runFrame();
    expect(get(transport)).toMatchObject({ isPlaying: true, positionSec: 0.5 });
    platform.stemPlays[0].end();
    frames.runFrame();
    expect(get(transport)).toMatchObject({ isPlaying: false, positionSec: 2 });
    expect(frames.waiting.size).toBe(0);
  });

  it('pause keeps the position, stop returns to 0, seek moves and plays on', async () => {
    library([{ analysis: { duration_sec: 2 } }]);
    await loader.songChanged(1);
    control.play();
    platform.ctx.currentTime = 0.75;
    control.pause();
    expect(get(transport)).toMatchObject({ isPlaying: false, positionSec: 0.75 });
    expect(frames.waiting.size).toBe(0);
    control.seek(5);
    expect(get(transport)).toMatchObject({ isPlaying: false, positionSec: 2 });
    control.togglePlay();
    control.seek(1.5);
    expect(get(transport)).toMatchObject({ isPlaying: true, positionSec: 1.5 });
    control.stop();
    expect(get(transport)).toMatchObject({ isPlaying: false, positionSec: 0 });
  });

  it.each([
    { name: 'back from 3 s to the start', from: 3, by: -5, to: 0, durationSec: 8 },
    { name: 'on within the song', from: 1, by: 5, to: 6, durationSec: 8 },
    { name: 'forward to the end at most', from: 6, by: 5, to: 8, durationSec: 8 },
    { name: 'forward without a known duration (the engine bounds it)', from: 1, by: 5, to: 6, durationSec: 0 },
  ])('steps $name', ({ from, by, to, durationSec }) => {
    transport.set({ ...TRANSPORT_IDLE, positionSec: from, durationSec });
    const seek = vi.spyOn(engine, 'seek');
    control.seekBy(by);
    expect(seek).toHaveBeenCalledWith(to);
  });
});

describe('the settings', () => {
  beforeEach(() => {
    library([{ analysis: { pitch_semitones: -2, count_in_bars: 1 } }]);
    stops.push(followSettings(engine));
    selectedSongId.set(1);
  });

  const sent = (cmd: string) => mock.callsOf(cmd);
  const fromBackEnd = (changes: object = {}) => setAnalysisLocal({ ...FIXTURE_SONG, ...changes }, { fromBackEnd: true });

  it("takes the song's stored transposition and count-in from the back end, without saving them", () => {
    const setPitch = vi.spyOn(engine, 'setPitch');
    const setMetronome = vi.spyOn(engine, 'setMetronome');
    fromBackEnd({ pitch_semitones: -2, count_in_bars: 1 });
    expect(get(controls).pitchSemitones).toBe(-2);
    expect(get(metronome).countInEnabled).toBe(true);
    expect(setPitch).toHaveBeenLastCalledWith(-2);
    expect(setMetronome).toHaveBeenLastCalledWith({
      beatTimes: FIXTURE_SONG.beat_times,
      countInBars: 1,
      tickRate: 'quarter',
    });
    expect([...sent('save_pitch'), ...sent('save_count_in')]).toEqual([]);
  });

  it('keeps the transposition through a local chord edit; clearing the analysis returns to the defaults', () => {
    fromBackEnd();
    changePitch(3);
    setTickRate('eighth');
    setAnalysisLocal({ ...FIXTURE_SONG, pitch_semitones: 0 });
    expect(get(controls).pitchSemitones).toBe(3);
    expect(get(metronome).tickRate).toBe('eighth');
    setAnalysisLocal(null);
    expect(get(controls).pitchSemitones).toBe(0);
    expect(get(metronome)).toEqual(METRONOME_DEFAULT);
    expect(sent('save_pitch')).toEqual([{ songId: 1, semitones: 3 }]);
  });

  it('saves what the user changes, within ±12 semitones and only when it changed', () => {
    fromBackEnd({ pitch_semitones: 11 });
    stepPitch(1);
    stepPitch(1);
    changePitch(-40);
    setCountIn(true);
    setCountIn(false);
    expect(sent('save_pitch')).toEqual([
      { songId: 1, semitones: 12 },
      { songId: 1, semitones: -12 },
    ]);
    expect(sent('save_count_in')).toEqual([
      { songId: 1, bars: 1 },
      { songId: 1, bars: 0 },
    ]);
    expect(get(metronome).countInEnabled).toBe(false);
  });

  it.each([
    ['save_pitch', () => changePitch(4), 'controls', () => get(controls).pitchSemitones, 4],
    ['save_count_in', () => setCountIn(true), 'metronome', () => get(metronome).countInEnabled, true],
  ])('logs a failed %s and keeps the setting', async (cmd, change, target, setting, kept) => {
    mock.fail(cmd, 'library db not found');
    change();
    await settle();
    expect(sent('log_from_frontend')).toEqual([{ level: 'error', target, message: `${cmd} failed: library db not found` }]);
    expect(setting()).toBe(kept);
  });

  it('applies volumes, speed and the metronome switch to the engine; the speed steps by 5 % within 50..150', () => {
    const setSpeed = vi.spyOn(engine, 'setSpeed');
    engine.ensureContext();
    controls.update((state) => ({ ...state, vocalVol: 0.3, instrVol: 0.8, metronomeOn: true, metronomeVol: 0.4 }));
    expect(platform.ctx.gains.slice(1).map((gain) => gain.gain.value)).toEqual([0.3, 0.8, 0.4]);
    for (const [step, speed] of [
      [-5, 0.95],
      [-100, 0.5],
      [200, 1.5],
    ]) {
      stepSpeed(step);
      expect(get(controls).speed).toBe(speed);
    }
    expect(setSpeed.mock.calls.map(([speed]) => speed)).toEqual([0.95, 0.5, 1.5]);
  });
});
