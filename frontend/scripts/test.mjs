// `npm test`: type check, lint, unit tests and page tests in Chromium. One short line per
// area; the full output of an area only when it fails.
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';

function run(command, args) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { env: { ...process.env, FORCE_COLOR: '0', NO_COLOR: '1' } });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    child.on('error', (error) => resolve({ code: 1, output: output + String(error) }));
    child.on('close', (code) => resolve({ code: code ?? 1, output }));
  });
}

const bin = (name) => join('node_modules', '.bin', name);
let failedAreas = 0;

function report(area, ok, summary, output) {
  console.log(`${area}: ${summary}`);
  if (!ok) {
    failedAreas += 1;
    console.log(output.trimEnd().replace(/^/gm, '  | '));
  }
}

const [types, lint] = await Promise.all([
  run(bin('svelte-check'), ['--tsconfig', './tsconfig.json', '--output', 'human', '--fail-on-warnings']),
  run(bin('eslint'), ['--max-warnings', '0', '.']),
]);
report('types', types.code === 0, types.code === 0 ? 'ok' : 'FAILED', types.output);
report('lint', lint.code === 0, lint.code === 0 ? 'ok' : 'FAILED', lint.output);

const scratch = await mkdtemp(join(tmpdir(), 'kivo-vitest-'));
const resultsFile = join(scratch, 'results.json');
const tests = await run(bin('vitest'), ['run', '--reporter=default', '--reporter=json', `--outputFile.json=${resultsFile}`]);
const results = await readFile(resultsFile, 'utf8').then(JSON.parse, () => null);
await rm(scratch, { recursive: true, force: true });

let passed = 0;
let failed = 0;
// Named again at the very end, where a log cut to its tail still shows them.
const failedNames = [];
if (results) {
  const byArea = new Map();
  for (const file of results.testResults) {
    const area = file.name.includes('/tests/page/') ? 'page' : 'unit';
    const counts = byArea.get(area) ?? { passed: 0, failed: 0 };
    for (const test of file.assertionResults) {
      if (test.status === 'passed') counts.passed += 1;
      else if (test.status === 'failed') {
        counts.failed += 1;
        failedNames.push(`${relative('.', file.name)}: ${test.fullName}`);
      }
    }
    // A file that failed before its tests ran (an import error, a failing hook) counts once.
    if (file.status === 'failed' && !file.assertionResults.some((test) => test.status === 'failed')) counts.failed += 1;
    byArea.set(area, counts);
  }
  for (const [area, counts] of [...byArea].sort()) {
    console.log(`${area}: ${counts.passed} passed, ${counts.failed} failed`);
    passed += counts.passed;
    failed += counts.failed;
  }
}
if (tests.code !== 0) {
  if (failed === 0) failed = 1;
  console.log(tests.output.trimEnd().replace(/^/gm, '  | '));
}
// The time-stretch worklet rendered offline in Chromium, from its own built page.
const worklet = await run('node', ['tests/browser/worklet.mjs']);
const workletLine = worklet.output.trimEnd().split('\n').at(-1) ?? '';
report('worklet', worklet.code === 0, worklet.code === 0 ? workletLine.replace(/^worklet: /, '') : 'FAILED', worklet.output);
// Stems decoded piece by piece in Chromium, from their own built page.
const decoding = await run('node', ['tests/browser/stem-decoding.mjs']);
const decodingLine = decoding.output.trimEnd().split('\n').at(-1) ?? '';
report(
  'stem decoding',
  decoding.code === 0,
  decoding.code === 0 ? decodingLine.replace(/^stem decoding: /, '') : 'FAILED',
  decoding.output,
);

failed += failedAreas;
for (const name of failedNames) console.log(`failed: ${name}`);
console.log(`frontend: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
