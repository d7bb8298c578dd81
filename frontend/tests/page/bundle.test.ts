// What the program embeds: a production build talks only to the program's bridge.
import { afterEach, describe, expect, it } from 'vitest';
import { build, type Rollup } from 'vite';

async function productionFiles(): Promise<Map<string, string>> {
  const result = await build({ mode: 'production', logLevel: 'silent', build: { write: false } });
  const outputs = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  return new Map(
    outputs
      .flatMap((output) => output.output)
      .map((item) => [item.fileName, item.type === 'chunk' ? item.code : String(item.source)]),
  );
}

// A whole build runs beside the other page tests' browsers: on a busy machine it needs more
// than a page test's time.
const BUILD_TIMEOUT_MS = 120_000;

describe('production build', () => {
  const saved = { NODE_ENV: process.env.NODE_ENV, KIVO_VERSION: process.env.KIVO_VERSION };
  afterEach(() => {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  });

  it('leaves the mock shell out and carries the version the program passed', async () => {
    process.env.NODE_ENV = 'production';
    process.env.KIVO_VERSION = '9.8.7-check';
    const files = await productionFiles();
    const scripts = [...files].filter(([name]) => name.endsWith('.js')).map(([, code]) => code);
    expect(scripts.length).toBeGreaterThan(0);
    const bundle = scripts.join('\n');
    expect(['__KIVO_MOCK__', '__KIVO_PAGE__', 'mock-assets', 'MockShell'].filter((word) => bundle.includes(word))).toEqual([]);
    expect(bundle.includes('"9.8.7-check"')).toBe(true);
    expect([...files.keys()]).toContain('index.html');
  }, BUILD_TIMEOUT_MS);
});
