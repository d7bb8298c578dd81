import { afterEach, expect, it } from 'vitest';
import { setTransport } from './shell';
import { MockShell } from '../mock';
import { checkBridge } from './bridge-check';

afterEach(() => setTransport(undefined));

it('proves the bridge: the version comes back and the emitted event is heard', async () => {
  const mock = new MockShell({ version: '9.9.9' });
  setTransport(mock);
  await expect(checkBridge()).resolves.toBe('9.9.9');
  expect(mock.calls.map((call) => call.cmd)).toEqual(['app:version', 'event:emit']);
});
