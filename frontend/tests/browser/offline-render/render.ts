// A page that renders a tone through the real worklet in an OfflineAudioContext, wired as the
// playback engine wires a stem: the stem player playing its 16-bit samples at the speed, then
// the time-stretch processor undoing the speed's pitch shift and applying the transposition.
import { WORKLET_MODULE_URL, webAudio } from '../../../src/lib/playback';
import { tone, zeroCrossingFrequency } from '../../fixtures/signals';

export interface RenderOptions {
  /** Length of the source material in seconds. */
  seconds: number;
  frequency: number;
  speed: number;
  semitones: number;
  /** Channels of the source: 1 (mono) or 2. */
  channels: number;
}

export interface RenderResult {
  /** Frequency of the left output channel, measured where it sounds. */
  frequency: number;
  /** Seconds of silence before the first sounding output sample. */
  leadingSilence: number;
  /** Whether both output channels hold the same samples. */
  channelsMatch: boolean;
  /** Seconds of audio rendered (the material's length over the speed). */
  audioSeconds: number;
  /** Seconds the rendering took. */
  renderSeconds: number;
}

const SAMPLE_RATE = 44_100;

async function renderThroughWorklet(options: RenderOptions): Promise<RenderResult> {
  const { seconds, frequency, speed, semitones, channels } = options;
  const length = Math.ceil((seconds / speed) * SAMPLE_RATE);
  const context = new OfflineAudioContext({ numberOfChannels: 2, length, sampleRate: SAMPLE_RATE });
  await context.audioWorklet.addModule(WORKLET_MODULE_URL);

  const frames = seconds * SAMPLE_RATE;
  const samples = tone(frequency, frames, SAMPLE_RATE);
  const data = new Int16Array(frames * channels);
  for (let i = 0; i < data.length; i++) data[i] = Math.round(samples[Math.floor(i / channels)] * 32767);
  const player = webAudio.createStemPlayer(context, { data, channels, frames, sampleRate: SAMPLE_RATE });
  player.playbackRate.value = speed;
  const stretch = webAudio.createStretchNode(context, { playbackRate: speed, pitchSemitones: semitones });
  player.connect(stretch);
  stretch.connect(context.destination);
  player.start(0, 0);
  await player.settled();

  const started = performance.now();
  const rendered = await context.startRendering();
  const renderSeconds = (performance.now() - started) / 1000;

  const left = rendered.getChannelData(0);
  const right = rendered.getChannelData(1);
  const first = left.findIndex((sample) => sample !== 0);
  let last = left.length - 1;
  while (last > first && left[last] === 0) last--;
  return {
    frequency: zeroCrossingFrequency(left, SAMPLE_RATE, first + SAMPLE_RATE / 10, last),
    leadingSilence: first / SAMPLE_RATE,
    channelsMatch: left.every((sample, i) => sample === right[i]),
    audioSeconds: rendered.duration,
    renderSeconds,
  };
}

(globalThis as { renderThroughWorklet?: typeof renderThroughWorklet }).renderThroughWorklet = renderThroughWorklet;
document.body.dataset.ready = 'true';
