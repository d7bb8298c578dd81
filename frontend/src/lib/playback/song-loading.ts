// Playback follows the song selection: the engine stops, forgets the song it had, and loads
// the newly selected song's stems. Whatever fails, no other song stays playable.
import { getStemUrls } from '../api';
import { convertFileSrc, errorText } from '../shell';
import type { PlaybackEngine } from './engine';
import { TRANSPORT_IDLE, transport } from './stores';
import type { TransportControl } from './transport';

export class SongLoader {
  /** Grows with each selection; work of an older selection is dropped. */
  private generation = 0;

  constructor(
    private readonly engine: PlaybackEngine,
    private readonly control: TransportControl,
  ) {}

  /** The song-change step: resolves once the song is playable, or its failure is shown. */
  async songChanged(songId: number | null): Promise<void> {
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    this.engine.unload();
    this.control.stopTicker();
    this.control.forgetSeekWhileLoading();
    if (songId === null) {
      transport.set({ ...TRANSPORT_IDLE });
      return;
    }
    transport.set({ ...TRANSPORT_IDLE, loading: true });
    try {
      const stems = await getStemUrls(songId);
      if (!current()) return;
      await this.engine.loadSong(String(songId), convertFileSrc(stems.vocals), convertFileSrc(stems.instrumental));
      if (!current()) return;
      transport.set({ ...TRANSPORT_IDLE, durationSec: stems.duration_sec ?? this.engine.duration });
      this.control.loaded();
    } catch (error) {
      if (!current()) return;
      this.control.forgetSeekWhileLoading();
      this.engine.unload();
      transport.set({ ...TRANSPORT_IDLE, error: errorText(error) });
    }
  }
}
