import { afterEach, describe, expect, it } from 'vitest';
import { MockTransport, convertFileSrc, createNativeTransport, invoke, listen, setTransport, type NativeBridge } from '.';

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
      setTransport(createNativeTransport(() => fakeBridge(() => Promise.reject(rejection))));
      await expect(invoke('list_songs')).rejects.toBe(text);
    }
  });

  it('refuses every command and hears nothing when the page runs outside the program', async () => {
    setTransport(createNativeTransport(() => undefined));
    await expect(invoke('list_songs')).rejects.toBe('the desktop shell is not there');
    const stop = await listen('import://done', () => {});
    expect(stop).toBeTypeOf('function');
  });

  it('hands events to listeners until they stop listening', async () => {
    const bridge = fakeBridge(async () => null);
    setTransport(createNativeTransport(() => bridge));
    const seen: unknown[] = [];
    const stop = await listen('import://progress', (payload) => seen.push(payload));
    bridge.deliver('import://progress', { job_id: 1, percent: 0.02 });
    stop();
    bridge.deliver('import://progress', { job_id: 1, percent: 0.08 });
    expect(seen).toEqual([{ job_id: 1, percent: 0.02 }]);
  });

  it('turns file paths into asset addresses of the page origin', () => {
    setTransport(createNativeTransport(() => fakeBridge(async () => null)));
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
    mock.fail('rename_song', 'database is locked');
    await expect(invoke('rename_song', { songId: 1, newTitle: 'Song' })).rejects.toBe('database is locked');
    expect(mock.calls.map((call) => call.cmd)).toEqual(['List_songs', 'rename_song', 'rename_song', 'rename_song']);
    expect(mock.callsOf('rename_song')[1]).toEqual({ songId: 1, newTitle: 'Song' });
  });
});
