// A page that loads a song's two stems the way the page does: the playback engine fetches
// both, decodes each piece by piece into 16-bit samples and computes their envelopes.
import { playbackEngine } from '../../src/lib/playback';

export interface LoadResult {
  /** Seconds from the start of the load to a playable song. */
  loadSeconds: number;
  /**
   * The longest the page's main thread stayed busy during the load, ms: the longest wait of a
   * message posted to itself again and again, behind the other tasks queued the same way.
   */
  longestBusyMs: number;
  /** The longer stem, seconds. */
  durationSec: number;
  /** The audio context's rate. */
  sampleRate: number;
}

async function loadStems(vocals: string, instrumental: string): Promise<LoadResult> {
  const started = performance.now();
  let last = started;
  let longestBusyMs = 0;
  let loading = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    longestBusyMs = Math.max(longestBusyMs, now - last);
    last = now;
    if (loading) channel.port2.postMessage(null);
  };
  channel.port2.postMessage(null);
  await playbackEngine.loadSong('bench', vocals, instrumental);
  loading = false;
  channel.port1.close();
  return {
    loadSeconds: (performance.now() - started) / 1000,
    longestBusyMs: Math.max(longestBusyMs, performance.now() - last),
    durationSec: playbackEngine.duration,
    sampleRate: playbackEngine.ensureContext().sampleRate,
  };
}

Object.assign(globalThis, { loadStems, unloadStems: () => playbackEngine.unload() });
document.body.dataset.ready = 'true';
