// Builds the page once in test mode (with the mock shell) into memory, makes the stems,
// and serves both on 127.0.0.1 for every page test.
import { createServer, type Server } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, extname, join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { build, type Rollup } from 'vite';
import { STEM_FILES, makeStems } from '../fixtures/stems';

declare module 'vitest' {
  export interface ProvidedContext {
    pageAddress: string;
  }
}

const types: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.flac': 'audio/flac',
};

async function buildInMemory(): Promise<Map<string, string | Uint8Array>> {
  const result = await build({ mode: 'test', logLevel: 'warn', build: { write: false } });
  const outputs = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  const files = new Map<string, string | Uint8Array>();
  for (const item of outputs.flatMap((output) => output.output)) {
    files.set(`/${item.fileName}`, item.type === 'chunk' ? item.code : item.source);
  }
  return files;
}

export default async function setup(project: TestProject) {
  const stems = await mkdtemp(join(tmpdir(), 'kivo-stems-'));
  const [files] = await Promise.all([buildInMemory(), makeStems(stems)]);
  const server: Server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
    const name = basename(path);
    const body =
      path === '/'
        ? files.get('/index.html')
        : path.startsWith('/mock-assets/') && STEM_FILES.includes(name)
          ? await readFile(join(stems, name))
          : files.get(path);
    if (body === undefined) return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': types[extname(path === '/' ? 'index.html' : name)] ?? 'text/plain' });
    response.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('the page server has no port');
  project.provide('pageAddress', `http://127.0.0.1:${address.port}/`);
  return async () => {
    server.close();
    await rm(stems, { recursive: true, force: true });
  };
}
