// A page that renders a tone through the real time-stretch worklet in an OfflineAudioContext,
// wired as the playback engine wires a stem: a buffer source playing at the speed, then the
// processor undoing the speed's pitch shift and applying the transposition.
import { SOUNDTOUCH_MODULE_URL, SOUNDTOUCH_PROCESSOR } from '../../../src/lib/playback';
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
  await context.audioWorklet.addModule(SOUNDTOUCH_MODULE_URL);

  const buffer = context.createBuffer(channels, seconds * SAMPLE_RATE, SAMPLE_RATE);
  const samples = tone(frequency, buffer.length, SAMPLE_RATE);
  for (let c = 0; c < channels; c++) buffer.copyToChannel(samples, c);
  const source = new AudioBufferSourceNode(context, { buffer, playbackRate: speed });
  const stretch = new AudioWorkletNode(context, SOUNDTOUCH_PROCESSOR, {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    parameterData: { pitch: 1, playbackRate: speed, pitchSemitones: semitones },
  });
  source.connect(stretch).connect(context.destination);
  source.start();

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
