// The page's one playback engine: the selected song's two stems, each played through its own
// time-stretch node (speed without a pitch change, transposition without a speed change) into
// its own volume, the metronome's clicks beside them, and the clock every view reads.
import type { AudioContextLike, AudioPlatform, GainNodeLike, StemPlayerLike, StretchNodeLike } from './audio';
import { countInDurationSec } from './click-times';
import { stemEnvelopes, ENVELOPE_HOP_SEC, type StemEnvelopes } from './envelopes';
import { Metronome, silence, type MetronomeHost, type MetronomeSettings } from './metronome';
import { decodeStem } from './stem-decoding';
import type { StemSamples } from './stem-samples';
import { errorText } from '../shell';

export type Stem = 'vocals' | 'instrumental';

/** Silence between the count-in's start and its first click, seconds. */
const COUNT_IN_LEAD_SEC = 0.02;
const MIN_SPEED = 0.25;
const MAX_SPEED = 4;
const MAX_PITCH_SEMITONES = 24;
export const DEFAULT_METRONOME_VOLUME = 0.6;

interface LoadedSong {
  key: string;
  players: Record<Stem, StemPlayerLike>;
  /** The longer stem's, seconds. */
  duration: number;
}

interface Graph {
  ctx: AudioContextLike;
  master: GainNodeLike;
  vocalsGain: GainNodeLike;
  instrumentalGain: GainNodeLike;
  metronomeGain: GainNodeLike;
  workletReady: Promise<void>;
}

interface Voice {
  source: StemPlayerLike;
  stretch: StretchNodeLike;
}

interface Load {
  key: string;
  abort: AbortController;
  done: Promise<void>;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export class PlaybackEngine implements MetronomeHost {
  private graph: Graph | null = null;
  private loaded: LoadedSong | null = null;
  private loading: Load | null = null;
  private readonly rmsCache = new Map<string, StemEnvelopes>();
  private readonly rmsListeners = new Set<(key: string) => void>();
  private voices: Record<Stem, Voice> | null = null;
  private playingNow = false;
  private pausedAtSec = 0;
  private startedAt = 0;
  private readonly volumes: Record<Stem, number> = { vocals: 1, instrumental: 1 };
  private speedFactor = 1;
  private pitchSemitones = 0;
  private metVolume = DEFAULT_METRONOME_VOLUME;
  private countInActiveNow = false;
  private countInDurationSec = 0;
  private countInTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly metronome = new Metronome(this);

  constructor(private readonly platform: AudioPlatform) {}

  // What the metronome reads.
  get ctx(): AudioContextLike | null {
    return this.graph?.ctx ?? null;
  }
  get clickOutput(): GainNodeLike | null {
    return this.graph?.metronomeGain ?? null;
  }
  get countInActive(): boolean {
    return this.countInActiveNow;
  }
  get songStart(): number {
    return this.startedAt + this.countInDurationSec;
  }
  get pausedAt(): number {
    return this.pausedAtSec;
  }
  get speed(): number {
    return this.speedFactor;
  }

  /** Seconds of the loaded song; 0 when nothing is loaded. */
  get duration(): number {
    return this.loaded?.duration ?? 0;
  }
  get isPlaying(): boolean {
    return this.playingNow;
  }
  /** The key of the loaded song, or null. */
  get loadedKey(): string | null {
    return this.loaded?.key ?? null;
  }

  /** The audio context, created with its gain graph and the worklet's loading on first need. */
  ensureContext(): AudioContextLike {
    return this.ensureGraph().ctx;
  }

  private ensureGraph(): Graph {
    if (this.graph) return this.graph;
    const ctx = this.platform.createContext();
    const gain = (value: number) => {
      const node = ctx.createGain();
      node.gain.value = value;
      return node;
    };
    const master = gain(1);
    master.connect(ctx.destination);
    const graph: Graph = {
      ctx,
      master,
      vocalsGain: gain(this.volumes.vocals),
      instrumentalGain: gain(this.volumes.instrumental),
      metronomeGain: gain(this.metVolume),
      workletReady: ctx.audioWorklet.addModule(this.platform.workletUrl),
    };
    // A failure reaches the load that waits for it; until then it is not unhandled.
    graph.workletReady.catch(() => {});
    for (const node of [graph.vocalsGain, graph.instrumentalGain, graph.metronomeGain]) node.connect(master);
    this.graph = graph;
    return graph;
  }

  /**
   * Fetches and decodes both stems of the song `key`. A load of another key cancels this one;
   * a cancelled load ends quietly. Fails with "fetch vocals: 404" and the like, or the
   * decoder's text. The same key loaded or loading answers at once (with the running load).
   */
  loadSong(key: string, vocalsUrl: string, instrumentalUrl: string): Promise<void> {
    if (this.loaded?.key === key) return Promise.resolve();
    if (this.loading?.key === key) return this.loading.done;
    this.unload();
    const abort = new AbortController();
    const load: Load = { key, abort, done: Promise.resolve() };
    this.loading = load;
    load.done = this.fetchAndDecode(load, vocalsUrl, instrumentalUrl).finally(() => {
      if (this.loading === load) this.loading = null;
    });
    return load.done;
  }

  private async fetchAndDecode(load: Load, vocalsUrl: string, instrumentalUrl: string): Promise<void> {
    const { signal } = load.abort;
    const graph = this.ensureGraph();
    const fetchStem = async (stem: Stem, url: string) => {
      const reply = await this.platform.fetch(url, { signal });
      if (!reply.ok || !reply.body) throw `fetch ${stem}: ${reply.status}`;
      return reply.body;
    };
    try {
      const bodies = await Promise.all([fetchStem('vocals', vocalsUrl), fetchStem('instrumental', instrumentalUrl)]);
      if (signal.aborted) return;
      // One after the other, each piece by piece as its bytes arrive: the second file waits
      // unread meanwhile.
      const samples: StemSamples[] = [];
      for (const body of bodies) {
        const decoded = await decodeStem(body, signal);
        if (!decoded) return;
        samples.push(decoded);
      }
      const [vocals, instrumental] = samples;
      await graph.workletReady;
      if (signal.aborted || this.loading !== load) return;
      // The envelopes first: the players take the samples over.
      await this.computeEnvelopes(load.key, vocals, instrumental);
      if (signal.aborted || this.loading !== load) return;
      const players = {
        vocals: this.platform.createStemPlayer(graph.ctx, vocals),
        instrumental: this.platform.createStemPlayer(graph.ctx, instrumental),
      };
      await Promise.all([players.vocals.settled(), players.instrumental.settled()]);
      if (signal.aborted || this.loading !== load) {
        for (const player of Object.values(players)) player.release();
        return;
      }
      this.loaded = {
        key: load.key,
        players,
        duration: Math.max(vocals.frames / vocals.sampleRate, instrumental.frames / instrumental.sampleRate),
      };
      this.pausedAtSec = 0;
      for (const listener of [...this.rmsListeners]) listener(load.key);
    } catch (error) {
      if (signal.aborted) return;
      load.abort.abort(); // the other stem's fetch is of no use any more
      throw errorText(error);
    }
  }

  /** Cancels a load in progress, stops playback and forgets the loaded song. */
  unload(): void {
    this.loading?.abort.abort();
    this.loading = null;
    this.stop();
    for (const player of Object.values(this.loaded?.players ?? {})) player.release();
    this.loaded = null;
  }

  private async computeEnvelopes(key: string, vocals: StemSamples, instrumental: StemSamples): Promise<void> {
    if (!this.rmsCache.has(key)) this.rmsCache.set(key, await stemEnvelopes(vocals, instrumental));
  }

  /** The loaded song's envelope of one stem (values 0..1 every getRMSHopSec()), or null. */
  getStemRMS(stem: Stem): Float32Array | null {
    return this.loaded ? (this.rmsCache.get(this.loaded.key)?.[stem] ?? null) : null;
  }

  getRMSHopSec(): number {
    return this.loaded ? (this.rmsCache.get(this.loaded.key)?.hopSec ?? ENVELOPE_HOP_SEC) : ENVELOPE_HOP_SEC;
  }

  /** Calls `listener` with the song key whenever a song's envelopes are ready; answers the unsubscribe. */
  subscribeRMS(listener: (key: string) => void): () => void {
    this.rmsListeners.add(listener);
    return () => this.rmsListeners.delete(listener);
  }

  /** The song position in seconds: held during the count-in, advancing at the speed after it. */
  currentTime(): number {
    const ctx = this.ctx;
    if (!ctx || !this.loaded) return 0;
    if (!this.playingNow) return this.pausedAtSec;
    const elapsed = ctx.currentTime - this.songStart;
    if (elapsed < 0) return this.pausedAtSec;
    return Math.min(this.loaded.duration, this.pausedAtSec + elapsed * this.speedFactor);
  }

  /** Plays from the position, after the count-in when one is set. Nothing happens without a song. */
  play(): void {
    const graph = this.ensureGraph();
    const ctx = graph.ctx;
    const song = this.loaded;
    if (!song || this.playingNow) return;
    this.resumeIfSuspended();
    const offset = clamp(this.pausedAtSec, 0, song.duration);

    const voice = (stem: Stem, output: GainNodeLike): Voice => {
      const stretch = this.platform.createStretchNode(ctx, {
        playbackRate: this.speedFactor,
        pitchSemitones: this.pitchSemitones,
      });
      stretch.connect(output);
      const source = song.players[stem];
      source.playbackRate.value = this.speedFactor;
      source.connect(stretch);
      return { source, stretch };
    };
    const voices = { vocals: voice('vocals', graph.vocalsGain), instrumental: voice('instrumental', graph.instrumentalGain) };
    this.voices = voices;

    const now = ctx.currentTime;
    const countIn = countInDurationSec(this.metronome.beats, this.metronome.countInBars, this.speedFactor);
    const lead = countIn > 0 ? COUNT_IN_LEAD_SEC : 0;
    for (const { source } of Object.values(voices)) {
      source.onended = () => {
        if (this.voices !== voices) return;
        // The song ran out.
        this.playingNow = false;
        this.pausedAtSec = song.duration;
        this.stopVoices();
        this.metronome.stopScheduler();
      };
      source.start(now + countIn + lead, offset);
    }
    this.countInActiveNow = countIn > 0;
    this.countInDurationSec = countIn + lead;
    this.startedAt = now;
    this.playingNow = true;
    if (countIn > 0) {
      this.metronome.scheduleCountInClicks(now + lead, countIn);
      this.countInTimer = setTimeout(() => {
        this.countInTimer = null;
        this.countInActiveNow = false;
      }, (countIn + lead) * 1000);
    }
    this.metronome.startScheduler();
  }

  /** Stops where the song is; the position stays. */
  pause(): void {
    if (!this.playingNow) return;
    this.halt(this.currentTime());
  }

  /** Stops and returns to the start. */
  stop(): void {
    this.halt(0);
  }

  private halt(position: number): void {
    this.pausedAtSec = position;
    this.playingNow = false;
    this.cancelCountIn();
    this.stopVoices();
    this.metronome.stopScheduler();
    this.metronome.forgetScheduledSongTimes();
  }

  /** Moves to song time `t` (bounded by the song); while playing, plays on from there, count-in included. */
  seek(t: number): void {
    const target = clamp(t, 0, this.duration);
    const wasPlaying = this.playingNow;
    this.cancelCountIn();
    if (wasPlaying) {
      this.stopVoices();
      this.metronome.stopScheduler();
      this.playingNow = false;
    }
    this.metronome.forgetScheduledSongTimes();
    this.pausedAtSec = target;
    if (wasPlaying) this.play();
  }

  /** Lets a context the browser suspended (hidden window, no gesture yet) run again. */
  resumeIfSuspended(): void {
    const ctx = this.ctx;
    if (ctx?.state === 'suspended') ctx.resume().catch(() => {});
  }

  /** A stem's volume, 0..1, applied at once. */
  setStemVolume(stem: Stem, value: number): void {
    this.volumes[stem] = clamp(value, 0, 1);
    const node = stem === 'vocals' ? this.graph?.vocalsGain : this.graph?.instrumentalGain;
    if (node) node.gain.value = this.volumes[stem];
  }

  /** The speed factor (0.25..4); the position runs on without a jump. */
  setSpeed(factor: number): void {
    const speed = clamp(factor, MIN_SPEED, MAX_SPEED);
    const ctx = this.ctx;
    if (this.playingNow && !this.countInActiveNow && ctx) {
      this.pausedAtSec += (ctx.currentTime - this.songStart) * this.speedFactor;
      this.startedAt = ctx.currentTime;
      this.countInDurationSec = 0;
    }
    this.speedFactor = speed;
    for (const { source, stretch } of Object.values(this.voices ?? {})) {
      source.playbackRate.value = speed;
      setParameter(stretch, 'playbackRate', speed);
    }
    if (this.playingNow) {
      this.metronome.forgetScheduledSongTimes();
      this.metronome.resetSchedule();
    }
  }

  /** The transposition in whole semitones (−24..24), applied at once. */
  setPitch(semitones: number): void {
    this.pitchSemitones = clamp(Math.round(semitones), -MAX_PITCH_SEMITONES, MAX_PITCH_SEMITONES);
    for (const { stretch } of Object.values(this.voices ?? {})) setParameter(stretch, 'pitchSemitones', this.pitchSemitones);
  }

  /** Any of the metronome's settings; a volume (0..1) applies at once and reschedules nothing. */
  setMetronome(settings: MetronomeSettings & { volume?: number }): void {
    const { volume, ...clicks } = settings;
    if (volume !== undefined) {
      this.metVolume = clamp(volume, 0, 1);
      if (this.graph) this.graph.metronomeGain.gain.value = this.metVolume;
    }
    this.metronome.configure(clicks);
  }

  private cancelCountIn(): void {
    if (this.countInTimer !== null) clearTimeout(this.countInTimer);
    this.countInTimer = null;
    this.countInActiveNow = false;
  }

  private stopVoices(): void {
    for (const { source, stretch } of Object.values(this.voices ?? {})) {
      silence(source);
      stretch.disconnect();
    }
    this.voices = null;
  }
}

function setParameter(node: StretchNodeLike, name: string, value: number): void {
  const parameter = node.parameters.get(name);
  if (parameter) parameter.value = value;
}
