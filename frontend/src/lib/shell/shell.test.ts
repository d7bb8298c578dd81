import { afterEach, describe, expect, it } from 'vitest';
import { MockTransport, convertFileSrc, emit, invoke, listen, onDragDrop, setTransport } from './index';
import { createNativeTransport, type NativeBridge } from './native';
import { checkBridge } from '../bridge-check';

afterEach(() => setTransport(undefined));

/** A stand-in for what the desktop shell installs: replies travel as envelopes already unwrapped. */
function fakeBridge(reply: (cmd: string, args: Record<string, unknown>) => Promise<unknown>): NativeBridge & {
  deliver(event: string, payload: unknown): void;
} {
  const listeners = new Map<string, Set<(m: { event: string; payload: unknown }) => void>>();
  return {
    invoke: reply,
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => listeners.get(event)!.delete(callback);
    },
    deliver(event, payload) {
      for (const callback of listeners.get(event) ?? []) callback({ event, payload });
    },
  };
}

describe('native transport', () => {
  it('rejects with the plain error text whatever the bridge rejected with', async () => {
    const cases: [unknown, string][] = [
      ['song 4 not found', 'song 4 not found'],
      [new Error('Command list_song not found'), 'Command list_song not found'],
      [42, '42'],
    ];
    for (const [rejection, text] of cases) {
      setTransport(createNativeTransport(fakeBridge(() => Promise.reject(rejection))));
      await expect(invoke('list_songs')).rejects.toBe(text);
    }
  });

  it('hands events to listeners until they stop listening', async () => {
    const bridge = fakeBridge(async () => null);
    setTransport(createNativeTransport(bridge));
    const seen: unknown[] = [];
    const stop = await listen('import://progress', (payload) => seen.push(payload));
    bridge.deliver('import://progress', { job_id: 1, percent: 0.02 });
    stop();
    bridge.deliver('import://progress', { job_id: 1, percent: 0.08 });
    expect(seen).toEqual([{ job_id: 1, percent: 0.02 }]);
  });

  it('turns file paths into asset addresses of the page origin', () => {
    setTransport(createNativeTransport(fakeBridge(async () => null)));
    const cases: [string, string][] = [
      ['/home/me/Kivo/cache/ab12/vocals.flac', 'kivo://localhost/asset/%2Fhome%2Fme%2FKivo%2Fcache%2Fab12%2Fvocals.flac'],
      ['/home/me/Kivo/cache/a b#?%/x.flac', 'kivo://localhost/asset/%2Fhome%2Fme%2FKivo%2Fcache%2Fa%20b%23%3F%25%2Fx.flac'],
    ];
    for (const [path, address] of cases) expect(convertFileSrc(path)).toBe(address);
  });
});

describe('mock transport', () => {
  it('refuses unknown commands as the shell does and records every call', async () => {
    const mock = new MockTransport();
    setTransport(mock);
    mock.handle('rename_song', (args) => {
      if (!String(args.newTitle).trim()) throw new Error('title must not be empty');
      return null;
    });
    await expect(invoke('List_songs')).rejects.toBe('Command List_songs not found');
    await expect(invoke('rename_song', { songId: 1, newTitle: ' ' })).rejects.toBe('title must not be empty');
    await expect(invoke('rename_song', { songId: 1, newTitle: 'Song' })).resolves.toBeNull();
    expect(mock.calls.map((call) => call.cmd)).toEqual(['List_songs', 'rename_song', 'rename_song']);
  });

  it('loops events emitted by the page back to every listener in order', async () => {
    setTransport(new MockTransport());
    const order: string[] = [];
    await listen('kivo://x', () => order.push('first'));
    await listen('kivo://x', () => order.push('second'));
    await emit('kivo://x', { n: 1 });
    expect(order).toEqual(['first', 'second']);
  });

  it('reports drag and drop as one stream of typed events', async () => {
    const mock = new MockTransport();
    setTransport(mock);
    const seen: unknown[] = [];
    const stop = await onDragDrop((event) => seen.push(event));
    mock.emit('drag://enter', { position: { x: 1, y: 2 } });
    mock.emit('drag://over', { position: { x: 3, y: 4 } });
    mock.emit('drag://leave', {});
    mock.emit('drag://drop', { paths: ['/music/a.mp3'], position: { x: 5, y: 6 } });
    stop();
    mock.emit('drag://drop', { paths: ['/music/b.mp3'], position: { x: 0, y: 0 } });
    expect(seen).toEqual([
      { type: 'enter', position: { x: 1, y: 2 } },
      { type: 'over', position: { x: 3, y: 4 } },
      { type: 'leave' },
      { type: 'drop', paths: ['/music/a.mp3'], position: { x: 5, y: 6 } },
    ]);
  });

  it('proves the bridge: the version comes back and the emitted event is heard', async () => {
    const mock = new MockTransport('9.9.9');
    setTransport(mock);
    await expect(checkBridge()).resolves.toBe('9.9.9');
    expect(mock.calls.map((call) => call.cmd)).toEqual(['app:version', 'event:emit']);
  });
});
