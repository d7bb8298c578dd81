// The whole road of a user through the real program, driven through WebKitWebDriver: an empty
// library, an import through the open-file dialog, playback, chord editing across a restart,
// a reprocess and the way back to the detected chords, the similar-passage search, the window
// at its smallest and at a large size, a problem report and the delete. A picture of the window
// is saved after each step.
//
// A step whose commands the program does not answer yet ("Command … not found") is skipped
// with the reason printed, and so is every step that needs what it would have made; any other
// failure fails the road.
//
//   node road.mjs <program> <song.wav> <second song.wav> <chords.json> <pictures folder>
//   (HOME, DISPLAY: a fresh home folder and the X display the run prepared)
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { Keys, Session } from './webdriver.mjs';

const [program, songPath, secondSongPath, chordsPath, picturesDir] = process.argv.slice(2);
const song = JSON.parse(readFileSync(chordsPath, 'utf8'));
const home = process.env.HOME;
const dataDir = join(home, 'Kivo');
mkdirSync(picturesDir, { recursive: true });

const SCREEN = '1600x1000'; // the X screen of run.sh

// --- the driver and the program -------------------------------------------------------

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function startDriver() {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'inherit', 'inherit'] });
  const base = `http://127.0.0.1:${port}`;
  // The driver answers once it listens; until then the connection is refused.
  for (let tries = 0; ; tries++) {
    try {
      await fetch(`${base}/status`);
      return { driver, base };
    } catch (error) {
      if (tries > 200 || driver.exitCode !== null) throw new Error(`WebKitWebDriver did not start: ${error.message}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

/** Starts the program under the driver and waits until its page has proved the bridge. */
async function openProgram(base) {
  const session = await Session.start(base, program);
  const bridge = await session.waitFor('return document.body && document.body.dataset.bridge;', 'the page');
  if (bridge !== 'ok') throw new Error(`the page's bridge check said ${bridge}`);
  state.mainWindows = kivoWindows();
  return session;
}

/** Closes the window through the title bar's Close, as a user ends the program, and waits until it is gone. */
async function closeProgram(session) {
  const close = await session.find('.title-bar button.close');
  // The click's own answer may be lost with the window it closes.
  await session.click(close).catch(() => {});
  for (let tries = 0; tries < 600; tries++) {
    if (!(await session.call('GET', '/window').then(() => true, () => false))) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await session.end();
}

/** Names of the commands the program does not answer ("Command … not found"). */
async function missingCommands(session, names) {
  // Arguments that every command refuses, so that asking changes nothing.
  return session.runAsync(
    `const [names, done] = arguments;
     Promise.all(names.map((name) =>
       window.__kivoShell.invoke(name, { songId: 'probe', jobId: 'probe', targetPath: 42 })
         .then(() => null, (error) => String(error && error.message ? error.message : error) === 'Command ' + name + ' not found' ? name : null)))
       .then((found) => done(found.filter(Boolean)));`,
    names,
  );
}

/** A picture of the whole X screen, for the toolkit's own dialogs, which the web view's does not show. */
function screenPicture(name) {
  const file = join(picturesDir, `road-${name}.png`);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', SCREEN, '-i', process.env.DISPLAY, '-frames:v', '1', file]);
}

async function picture(session, name) {
  // After two frames, so a canvas the page has just made afresh is drawn in the picture.
  await session.runAsync(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));',
  );
  const file = join(picturesDir, `road-${name}.png`);
  writeFileSync(file, await session.picture());
  return file;
}

// --- what the page shows ----------------------------------------------------------------

/** Chooses `label` in the selected song's actions menu. */
async function songAction(session, label) {
  await session.click(await session.find('button[aria-label="Song actions"]'));
  await session.clickText('[role=menu] [role=menuitem] .label', label);
}

const sidebarText = (session) => session.run(`return document.querySelector('aside.sidebar')?.innerText ?? '';`);

async function songRows(session) {
  return session.run(
    `return [...document.querySelectorAll('aside.sidebar .row')]
       .map((row) => ({ text: row.innerText, selected: row.classList.contains('selected') || row.getAttribute('aria-current') === 'true' || row.getAttribute('aria-selected') === 'true' }));`,
  );
}

const shownText = (session, testid) =>
  session.run(`return document.querySelector('[data-testid="${testid}"]')?.textContent?.trim() ?? null;`);

/**
 * Imports the file at `path` through the import dialog and the open-file dialog, as a user
 * does; waits until the song is shown with its key, and returns its title. `progressPicture`
 * names the picture taken while the import runs.
 */
async function importSong(path, progressPicture) {
  const s = state.session;
  // The list shows the song while it is imported: the import has ended once a song that was not
  // there before is selected, with its key.
  const before = (await songRows(s)).map((row) => row.text.split('\n')[0].trim());
  await s.clickText('button', '+ Import');
  await s.waitFor(`return document.querySelector('[role=dialog][aria-label="Import song"]');`, 'the import dialog');
  await s.click(await s.find('[aria-label="Import song"] .drop-zone'));
  // The open-file dialog is the toolkit's own window: type the path as a user would.
  await answerOpenDialog(path);
  await s.waitFor(`return document.querySelector('[data-testid="import-toast"]');`, 'the import progress');
  await picture(s, progressPicture);
  const outcome = await s.waitLonger(
    5,
    `const toast = document.querySelector('[data-testid="import-toast"]');
     if (toast && toast.classList.contains('failed')) return 'failed: ' + toast.innerText;
     const title = document.querySelector('[data-testid="song-title"]')?.textContent?.trim();
     const key = document.querySelector('[data-testid="song-key"]')?.textContent?.trim();
     const selected = document.querySelector('aside.sidebar .row.selected')?.innerText ?? '';
     return title && title !== '—' && !arguments[0].includes(title) && key && key !== '—' && selected.includes(title) && 'title: ' + title;`,
    'the imported song',
    before,
  );
  if (!outcome.startsWith('title: ')) throw new Error(`the import ${outcome}`);
  return outcome.slice('title: '.length);
}

/** Selects the song of this title in the sidebar and waits until it is shown. */
async function selectSong(title) {
  const s = state.session;
  const row = await s.run(
    `return [...document.querySelectorAll('aside.sidebar .row')].find((row) => row.querySelector('.title')?.textContent.trim() === arguments[0] || row.innerText.split('\\n')[0].trim() === arguments[0]) ?? null;`,
    title,
  );
  if (!row) throw new Error(`no song ${title} in the sidebar: ${await sidebarText(s)}`);
  await s.click(Object.values(row)[0]);
  // Shown, and its stems loaded: until then the transport has no duration to seek in.
  return s.waitFor(
    `return document.querySelector('[data-testid="song-title"]')?.textContent?.trim() === arguments[0] &&
       !['…', '0:00'].includes(document.querySelector('[data-testid="duration"]')?.textContent?.trim());`,
    `the song ${title}`,
    title,
  );
}

/** Seconds from an "m:ss" or "m:ss.s" text. */
function seconds(text) {
  const [m, s] = text.split(':');
  return Number(m) * 60 + Number(s);
}

/** The chord name's root and whether it is minor: "Am" -> A minor, "C" -> C major, "F:maj" too. */
function chordRoot(label) {
  const match = /^([A-G][#b♯♭]?)(.*)$/.exec(label.trim());
  if (!match) return null;
  const rest = match[2].replace(/^:/, '');
  const minor = /^(m(?!aj)|min)/.test(rest);
  return `${match[1]}${minor ? 'm' : ''}`;
}

// --- the steps -----------------------------------------------------------------------------

const state = { mainWindows: [], session: null, base: null, songTitle: null, secondTitle: null, transposition: null };
const ARROW_UP = '\uE013';
const TIMELINE_TAB = '[role=tablist][aria-label="Chord view mode"] [role=tab]:nth-child(1)';
const GRID_TAB = '[role=tablist][aria-label="Chord view mode"] [role=tab]:nth-child(2)';
const ARROW_RIGHT = '\uE014';

const steps = [
  {
    number: '1',
    name: 'empty-library',
    title: 'the window opens on an empty library',
    needs: ['list_songs'],
    async run() {
      const text = await state.session.waitFor(
        `const t = document.querySelector('aside.sidebar')?.innerText ?? '';
         return !t.includes('Loading…') && t;`,
        'the library to load',
      );
      if (!text.includes('No songs yet — drag files here')) throw new Error(`the sidebar shows ${JSON.stringify(text)}`);
      const title = await shownText(state.session, 'song-title');
      if (title !== '—') throw new Error(`a song is shown although the library is empty: ${title}`);
    },
  },
  {
    number: '2',
    name: 'import',
    title: 'import a generated song through the open-file dialog',
    needs: ['get_backend_availability', 'import_file', 'get_song_analysis', 'get_stem_urls'],
    async run() {
      const s = state.session;
      state.songTitle = await importSong(songPath, '2a-import-progress');
      const rows = await songRows(s);
      if (rows.length !== 1) throw new Error(`the sidebar lists ${rows.length} songs`);
      if (!rows[0].selected) throw new Error('the imported song is not selected');
      const key = await shownText(s, 'song-key');
      const bpm = Number(await shownText(s, 'song-bpm'));
      console.log(`road:   imported "${state.songTitle}": key ${key}, ${bpm} BPM (generated: ${song.key}, ${song.bpm} BPM)`);
      if (key !== song.key) throw new Error(`the key shown is ${key}, the song is in ${song.key}`);
      if (!(Math.abs(bpm - song.bpm) <= 2)) throw new Error(`the tempo shown is ${bpm}, the song's is ${song.bpm}`);
    },
  },
  {
    number: '3a',
    name: 'play',
    title: 'play; the chord at the playhead',
    needs: [],
    after: ['import'],
    async run() {
      const s = state.session;
      await s.waitFor(`return document.querySelector('[data-testid="duration"]')?.textContent !== '…';`, 'the stems');
      const before = seconds(await shownText(s, 'position'));
      await s.click(await s.find('.dock button[aria-label="Play"]'));
      await s.waitFor(
        `const p = document.querySelector('[data-testid="position"]').textContent.split(':');
         return Number(p[0]) * 60 + Number(p[1]) >= arguments[0] + 2;`,
        'the position to advance',
        before,
      );
      await s.click(await s.find('.dock button[aria-label="Pause"]'));
      await picture(s, '3a-playing');

      // The chord at the playhead: the grid's current cell, then the timeline's lane there.
      await s.click(await s.find(GRID_TAB));
      const bar = song.bars[5];
      await s.click(await gridCellAt(bar.start + 2 * (60 / song.bpm)));
      const current = await s.waitFor(
        `const cells = [...document.querySelectorAll('.cell')];
         const i = cells.findIndex((c) => c.classList.contains('current'));
         if (i < 0) return null;
         let j = i; while (j > 0 && !cells[j].classList.contains('start')) j--;
         return { label: cells[j].textContent.trim(), colour: getComputedStyle(cells[i]).backgroundColor };`,
        'the current grid cell',
      );
      await picture(s, '3b-grid-at-playhead');
      if (chordRoot(current.label) !== chordRoot(bar.chord))
        throw new Error(`the grid shows ${current.label} at the playhead, the song plays ${bar.chord}`);
      await s.click(await s.find(TIMELINE_TAB));
      const lane = await s.waitFor(
        `const canvas = document.querySelector('canvas[aria-label^="Chords"]');
         if (!canvas || canvas.width === 0) return null;
         const ratio = canvas.width / canvas.clientWidth;
         const d = canvas.getContext('2d').getImageData(Math.round((canvas.clientWidth / 2 + 6) * ratio), Math.round(4 * ratio), 1, 1).data;
         return d[3] > 0 && 'rgb(' + d[0] + ', ' + d[1] + ', ' + d[2] + ')';`,
        'the timeline',
      );
      if (!closeColours(lane, current.colour))
        throw new Error(`the timeline's lane at the playhead is ${lane}, the grid's chord there is ${current.colour}`);

    },
  },
  {
    number: '3b',
    name: 'transpose',
    title: 'speed and transposition; the transposition is the song\'s own',
    needs: ['save_pitch'],
    after: ['import'],
    async run() {
      const s = state.session;
      // Speed: a click on the slider's first quarter; transposition: two steps up (the up arrow).
      const slider = await s.find('.speed input[aria-label="Speed"]');
      const sliderRect = await s.rect(slider);
      await s.pointer(slider, [{ move: [sliderRect.width / 4, sliderRect.height / 2] }, { down: 0 }, { up: 0 }]);
      await s.click(await s.find('button[aria-label="Transpose up"]'));
      await s.keys([ARROW_UP]);
      const shown = await s.waitFor(
        `const t = document.querySelector('[data-testid="transposition"]')?.textContent?.trim();
         const v = document.querySelector('[data-testid="speed"]')?.textContent?.trim();
         return t && /2/.test(t) && v && v !== '100%' && { transposition: t, speed: v };`,
        'the transposition and the speed',
      );
      state.transposition = shown.transposition;
      console.log(`road:   speed ${shown.speed}, transposition ${shown.transposition}`);
      await picture(s, '3c-speed-and-transposition');

      // The transposition is the song's own: another song starts untransposed, and coming back shows it again.
      state.secondTitle = await importSong(secondSongPath, '3d-second-import');
      const other = await shownText(s, 'transposition');
      if (other === state.transposition) throw new Error(`the second song shows the first song's transposition ${other}`);
      await selectSong(state.songTitle);
      const back = await s.waitFor(
        `return document.querySelector('[data-testid="transposition"]')?.textContent?.trim() === arguments[0];`,
        'the transposition back',
        state.transposition,
      );
      if (!back) throw new Error('the transposition was not kept');
    },
  },
  {
    number: '4',
    name: 'edit',
    title: 'edit mode: pick a chord, split one, undo; restart keeps it all',
    needs: ['save_chords'],
    after: ['import'],
    async run() {
      const s = state.session;
      await s.keys([ARROW_RIGHT]); // the playhead 5 s on, into the third bar
      await s.waitFor(`return document.querySelector('[data-testid="position"]')?.textContent?.trim() === '0:05';`, 'the seek');
      await s.keys(['e']);
      await s.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Editing chords');`, 'edit mode');
      const canvas = await s.find('canvas[aria-label^="Chords"]');
      const rect = await s.rect(canvas);
      // The chord under the playhead: double-click it in the lane and pick D minor.
      await s.pointer(canvas, [{ move: [rect.width / 2 + 10, 18] }, { down: 0 }, { up: 0 }, { down: 0 }, { up: 0 }]);
      await s.waitFor(`return document.querySelector('[role=dialog][aria-label="Edit chord"]');`, 'the chord picker');
      await s.clickText('[aria-label="Edit chord"] button', 'D');
      await s.clickText('[aria-label="Edit chord"] button', 'min');
      await picture(s, '4a-chord-picker');
      await s.clickText('[aria-label="Edit chord"] button', 'Apply');
      // Split the chord at a later playhead (S), then undo that split once.
      const chordsBefore = (await gridLabels(s)).length;
      await s.keys([ARROW_RIGHT]);
      await s.keys(['s']);
      const split = (await gridLabels(s)).length;
      await s.keys(['z'], [Keys.Control]);
      const edited = await gridLabels(s);
      await picture(s, '4b-edited');
      if (split !== chordsBefore + 1) throw new Error(`the split made ${split} chords of ${chordsBefore}`);
      if (edited.length !== chordsBefore) throw new Error(`after the undo there are ${edited.length} chords, not ${chordsBefore}`);
      if (!edited.includes('Dm')) throw new Error(`the picked chord is not in the list: ${edited.join(' ')}`);

      // The grid view stays chosen, and the program starts again on the same library.
      await s.click(await s.find(GRID_TAB));
      const songs = (await songRows(s)).length;
      await closeProgram(s);
      state.session = await openProgram(state.base);
      const t = state.session;
      await t.waitFor(`return document.querySelectorAll('aside.sidebar .row').length === arguments[0];`, 'the library after the restart', songs);
      await selectSong(state.songTitle);
      const grid = await t.run(`return document.querySelector(arguments[0])?.getAttribute('aria-selected');`, GRID_TAB);
      if (grid !== 'true') throw new Error('after the restart the grid view is no longer chosen');
      const kept = await t.waitFor(
        `const cells = [...document.querySelectorAll('.cell.start')];
         return cells.length > 0 && cells.map((c) => c.textContent.trim());`,
        'the chord grid after the restart',
      );
      if (!kept.includes('Dm')) throw new Error(`after the restart the edit is gone: ${kept.join(' ')}`);
      const transposition = await shownText(t, 'transposition');
      if (state.transposition && transposition !== state.transposition)
        throw new Error(`after the restart the transposition is ${transposition}, it was ${state.transposition}`);
      await picture(t, '4c-after-restart');
      await t.click(await t.find(TIMELINE_TAB));
    },
  },
  {
    number: '5',
    name: 'reprocess',
    title: 'reprocess the analysis, then restore the detected chords',
    needs: ['reprocess_song', 'restore_original_chords'],
    after: ['edit'],
    async run() {
      const s = state.session;
      // The song has a chord edit, which a reprocess replaces: the menu asks first.
      await songAction(s, 'Reprocess analysis');
      await s.waitFor(
        `return document.querySelector('[role=menu]')?.innerText.includes('Reprocessing replaces your chord edits with newly detected chords.');`,
        'the question before the edits are replaced',
      );
      await picture(s, '5a-reprocess-asks');
      await s.clickText('[role=menu] button', 'Reprocess');
      await s.waitFor(`return document.querySelector('[data-testid="reprocess-bar"]');`, 'the reprocess bar');
      await picture(s, '5a-reprocessing');
      // The label names the engine once, while a step that has one runs.
      const label = await s.waitLonger(
        5,
        `const label = document.querySelector('[data-testid="reprocess-label"]');
         if (!label) return 'ended';
         const engine = label.querySelector('.engine')?.textContent.trim();
         return engine && { text: label.textContent.replace(/\\s+/g, ' ').trim(), engine };`,
        'a reprocess step with an engine',
      );
      if (label !== 'ended') {
        const times = label.text.split(label.engine).length - 1;
        if (times !== 1) throw new Error(`the reprocess label names the engine ${times} times: ${label.text}`);
      }
      await s.waitLonger(5, `return !document.querySelector('[data-testid="reprocess-bar"]');`, 'the reprocess to end');
      await s.keys(['e']);
      const restore = await s.waitFor(
        `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Restore original') ? true : null;`,
        'the way back to the detected chords',
      );
      if (!restore) throw new Error('no Restore original');
      await clickForQuestion(s, 'Restore original');
      await answerQuestion('Yes');
      await s.waitFor(
        `return ![...document.querySelectorAll('.cell, button')].some((c) => c.textContent.trim() === 'Dm');`,
        'the detected chords back',
      );
      await picture(s, '5b-restored');
    },
  },
  {
    number: '6',
    name: 'similar',
    title: 'find similar passages and apply the pattern to one',
    needs: ['compute_beat_chroma', 'find_similar_ranges'],
    after: ['import'],
    async run() {
      const s = state.session;
      // The playhead at the start of the second bar: a click on its first beat in the grid.
      await s.click(await s.find(GRID_TAB));
      await s.click(await gridCellAt(song.bars[1].start + 0.05));
      await s.click(await s.find(TIMELINE_TAB));
      if (!(await s.run(`return document.querySelector('button[aria-pressed="true"][title="Edit chords (E)"]');`))) await s.keys(['e']);
      let canvas = await s.find('canvas[aria-label^="Chords"]');
      const rect = await s.rect(canvas);
      const middle = rect.width / 2;
      const barWidth = 4 * (60 / song.bpm) * 80; // the default zoom: 80 px a second
      // The second bar becomes D minor; then the first two bars are selected, click and shift-click.
      await s.pointer(canvas, [{ move: [middle + barWidth / 2, 18] }, { down: 0 }, { up: 0 }, { down: 0 }, { up: 0 }]);
      await s.waitFor(`return document.querySelector('[role=dialog][aria-label="Edit chord"]');`, 'the chord picker');
      await s.clickText('[aria-label="Edit chord"] button', 'D');
      await s.clickText('[aria-label="Edit chord"] button', 'min');
      await s.clickText('[aria-label="Edit chord"] button', 'Apply');
      const before = await gridLabels(s);
      // The timeline was drawn afresh: a new canvas, at the first zoom. Zoomed out as far as it
      // goes (20 px a second), the rest of the song shows beside the playhead.
      canvas = await s.find('canvas[aria-label^="Chords"]');
      const zoomOut = await s.find('button[aria-label="Zoom out"]');
      for (let k = 0; k < 8; k++) await s.click(zoomOut);
      const narrowBar = 4 * (60 / song.bpm) * 20;
      await s.pointer(canvas, [{ move: [middle - narrowBar / 2, 18] }, { down: 0 }, { up: 0 }]);
      await s.pointer(canvas, [{ move: [middle + narrowBar / 2, 18] }, { down: 0 }, { up: 0 }], Keys.Shift);
      await s.waitFor(`return /\\b8 beats selected/.test(document.body.innerText);`, 'two bars selected');
      await keepLaneRow(s);
      // The secondary click as the X server sends it: the driver's own loses its release, after
      // which the web view takes every later press for a move.
      await xClick(s, canvas, middle - narrowBar / 2, 18, 3);
      // The X server has the click; the page takes it in its own time.
      await s.waitFor(
        `return [...document.querySelectorAll('[role=menuitem]')].some((e) => e.innerText.trim() === 'Find similar') || null;`,
        'the timeline menu',
      );
      await s.clickText('[role=menuitem]', 'Find similar');
      const found = await s.waitFor(
        `if (document.body.innerText.includes('No similar ranges found')) return 'none';
         if (document.body.innerText.includes('Reprocess this song')) return 'not precomputed';
         const c = document.querySelector('canvas[aria-label^="Chords"]');
         const ratio = c.width / c.clientWidth;
         const now = c.getContext('2d').getImageData(0, Math.round(30 * ratio), c.width, 1).data;
         const before = window.__roadLane;
         const runs = [];
         for (let x = 0; x < c.width; x++) {
           let d = 0;
           for (let k = 0; k < 3; k++) d = Math.max(d, Math.abs(now[x * 4 + k] - before[x * 4 + k]));
           const last = runs[runs.length - 1];
           if (d <= 8) continue;
           if (last && last[1] >= x / ratio - 2) last[1] = x / ratio;
           else runs.push([x / ratio, x / ratio]);
         }
         const wide = runs.filter(([a, b]) => b - a > 10);
         return wide.length > 0 && wide;`,
        'the similar passages',
      );
      await picture(s, '6a-similar');
      if (!Array.isArray(found)) throw new Error(`the search found ${found}`);
      // The first highlighted passage to the right of the selection takes the pattern.
      console.log(`road:   highlighted on the lane (x, CSS px): ${found.map(([a, b]) => `${a.toFixed(0)}–${b.toFixed(0)}`).join(', ')}`);
      const target = found.map(([a]) => a).find((x) => x > middle + narrowBar + 4);
      if (target === undefined) throw new Error('no similar passage after the selection');
      await s.pointer(canvas, [{ move: [target + 6, 30] }, { down: 0 }, { up: 0 }]);
      await picture(s, '6b-pattern-applied');
      const after = await gridLabels(s);
      const count = (labels) => labels.filter((label) => label === 'Dm').length;
      if (count(after) !== count(before) + 1)
        throw new Error(`the pattern was not applied: ${before.join(' ')} became ${after.join(' ')}`);
    },
  },
  {
    number: '6c',
    name: 'window-sizes',
    title: 'the window at 900 × 600 and at 1440 × 900: seek bar, labels, grid, floating buttons',
    needs: [],
    after: ['import'],
    async run() {
      const s = state.session;
      if (await s.run(`return document.querySelector('button[aria-pressed="true"][title="Edit chords (E)"]');`)) await s.keys(['e']);
      for (const [width, height] of [
        [900, 600],
        [1440, 900],
      ]) {
        await s.call('POST', '/window/rect', { width, height });
        await s.waitFor(
          `return Math.abs(window.innerWidth - arguments[0]) <= 2 && Math.abs(window.innerHeight - arguments[1]) <= 2;`,
          `the window at ${width} × ${height}`,
          width,
          height,
        );
        await s.click(await s.find(TIMELINE_TAB));
        await checkSeekBar(s);
        await checkLabelEdges(s);
        await checkFloatingButtons(s);
        await picture(s, `6c-timeline-${width}x${height}`);
        await s.click(await s.find(GRID_TAB));
        await checkGrid(s);
        await checkFloatingButtons(s);
        await picture(s, `6c-grid-${width}x${height}`);
      }
      await s.click(await s.find(TIMELINE_TAB));
      await s.call('POST', '/window/rect', { width: 1100, height: 750 });
    },
  },
  {
    number: '7',
    name: 'report-and-delete',
    title: 'export a problem report, delete the song: the library is empty again',
    needs: ['export_diagnostics', 'delete_song'],
    after: ['import'],
    async run() {
      const s = state.session;
      await s.click(await s.find('button[aria-label="Report a problem"]'));
      const toast = await s.waitFor(
        `const t = document.querySelector('p.toast');
         return t && { text: t.innerText, failed: t.classList.contains('err') };`,
        'the report toast',
      );
      console.log(`road:   report: ${toast.text.replace(/\s+/g, ' ')}`);
      if (toast.failed) throw new Error(`the report failed: ${toast.text}`);
      const reports = readdirSync(home, { recursive: true }).filter((name) => /\.zip$/.test(String(name)));
      console.log(`road:   report files: ${reports.join(', ') || 'none under the home folder'}`);
      await picture(s, '7a-report');
      const cacheBefore = existsSync(join(dataDir, 'cache')) ? readdirSync(join(dataDir, 'cache')) : [];
      // Every song of the library, the selected one first.
      for (let left = (await songRows(s)).length; left > 0; left--) {
        await songAction(s, 'Delete song');
        await s.clickText('[role=menu] button', 'Delete');
        await s.waitFor(`return document.querySelectorAll('aside.sidebar .row').length === arguments[0];`, 'the song to go', left - 1);
        if (left > 1) await s.waitFor(`return document.querySelector('aside.sidebar .row.selected');`, 'the next song selected');
      }
      await s.waitFor(
        `return (document.querySelector('aside.sidebar')?.innerText ?? '').includes('No songs yet — drag files here');`,
        'the empty library',
      );
      const cacheAfter = existsSync(join(dataDir, 'cache')) ? readdirSync(join(dataDir, 'cache')) : [];
      const left = cacheAfter.filter((name) => /^[0-9a-f]{64}$/.test(name));
      if (cacheBefore.filter((name) => /^[0-9a-f]{64}$/.test(name)).length === 0)
        throw new Error('the library had no cache folder before the delete');
      if (left.length > 0) throw new Error(`the songs' cache folders are still there: ${left.join(', ')}`);
      await picture(s, '7b-empty-again');
    },
  },
];

/**
 * A click in the middle of the drawn seek bar, and one 6 px above it, seek there (the bar is
 * 6 px high; what takes the pointer reaches 7 px beyond it).
 */
async function checkSeekBar(s) {
  const track = await s.find('.dock .track');
  const rect = await s.rect(track);
  const duration = seconds(await shownText(s, 'duration'));
  for (const [fraction, dy] of [
    [0.5, 0],
    [0.25, -6],
  ]) {
    await s.pointer(track, [{ move: [rect.width * fraction, rect.height / 2 + dy] }, { down: 0 }, { up: 0 }]);
    const wanted = Math.floor(duration * fraction);
    const shown = await s.waitFor(
      `const t = document.querySelector('[data-testid="position"]').textContent.split(':');
       const p = Number(t[0]) * 60 + Number(t[1]);
       return Math.abs(p - arguments[0]) <= 1 && p + 1;`,
      `the seek to ${wanted} s by a click ${-dy} px above the seek bar's middle`,
      wanted,
    );
    if (!shown) throw new Error('the seek bar did not take the click');
  }
}

/** No chord label is cut by either edge of the timeline: no label white within 3 px of an edge. */
async function checkLabelEdges(s) {
  const edges = await s.runAsync(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => {
       const c = document.querySelector('canvas[aria-label^="Chords"]');
       const ratio = c.width / c.clientWidth;
       const brightest = (x) => {
         const d = c.getContext('2d').getImageData(x, Math.round(4 * ratio), Math.round(3 * ratio), Math.round(28 * ratio)).data;
         let most = 0;
         for (let i = 0; i < d.length; i += 4) most = Math.max(most, Math.min(d[i], d[i + 1], d[i + 2]));
         return most;
       };
       done({ left: brightest(0), right: brightest(c.width - Math.round(3 * ratio)) });
     }));`,
  );
  if (edges.left > 200 || edges.right > 200) throw new Error(`a chord label is cut by the timeline's edge: ${JSON.stringify(edges)}`);
}

/** The report and help buttons cover no control of the content column. */
async function checkFloatingButtons(s) {
  const covered = await s.run(
    `const floating = [...document.querySelectorAll('.buttons button')].map((b) => b.getBoundingClientRect());
     return [...document.querySelectorAll('main button, main input, main select, main [role=tab], main canvas')].filter((control) => {
       const r = control.getBoundingClientRect();
       return floating.some((f) => f.left < r.right && r.left < f.right && f.top < r.bottom && r.top < f.bottom);
     }).map((control) => control.getAttribute('aria-label') ?? control.textContent.trim());`,
  );
  if (covered.length > 0) throw new Error(`the floating buttons cover ${covered.join(', ')}`);
}

/**
 * The grid shows every chord name whole and keeps the beat columns in its last row; its view
 * switch leaves tips to the page (a toolkit tip stays over the view a click opened).
 */
async function checkGrid(s) {
  const grid = await s.waitFor(
    `const rows = [...document.querySelectorAll('.rows .row')];
     if (rows.length === 0) return null;
     const lefts = rows.map((row) => [...row.querySelectorAll('.cell')].map((cell) => Math.round(cell.getBoundingClientRect().left)));
     const last = lefts[lefts.length - 1];
     return {
       cut: [...document.querySelectorAll('.rows .cell.start')].filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent),
       aligned: lefts.length < 2 || last.every((x, i) => Math.abs(x - lefts[lefts.length - 2][i]) <= 1),
       titled: document.querySelectorAll('[role=tablist][aria-label="Chord view mode"] [title]').length,
     };`,
    'the chord grid',
  );
  if (grid.cut.length > 0) throw new Error(`the grid cuts the names ${grid.cut.join(', ')}`);
  if (!grid.aligned) throw new Error("the grid's last row leaves the beat columns");
  if (grid.titled > 0) throw new Error('the view switch has toolkit tips');
}

/** Keeps, in the page, the chord lane's pixel row 30 px from the top of the timeline's canvas. */
function keepLaneRow(session) {
  return session.run(
    `const c = document.querySelector('canvas[aria-label^="Chords"]');
     const ratio = c.width / c.clientWidth;
     window.__roadLane = c.getContext('2d').getImageData(0, Math.round(30 * ratio), c.width, 1).data;`,
  );
}

/** The grid's cell of the beat nearest `seconds` (the grid is shown). */
async function gridCellAt(seconds) {
  const s = state.session;
  const index = await s.run(
    `const cells = [...document.querySelectorAll('.cell')];
     let best = -1, distance = Infinity;
     cells.forEach((c, i) => { const t = Number(/@ ([0-9.]+)s/.exec(c.title)[1]); if (Math.abs(t - arguments[0]) < distance) { distance = Math.abs(t - arguments[0]); best = i; } });
     return distance < 0.3 ? best : -1;`,
    seconds,
  );
  if (index < 0) throw new Error(`the grid has no beat near ${seconds.toFixed(2)} s`);
  return (await s.findAll('.cell'))[index];
}

function closeColours(a, b) {
  const parse = (text) => (/rgba?\((\d+), (\d+), (\d+)/.exec(text) ?? []).slice(1).map(Number);
  const [x, y] = [parse(a), parse(b)];
  return x.length === 3 && y.length === 3 && x.every((v, i) => Math.abs(v - y[i]) <= 24);
}

/** The chords as the grid shows them where they start; the view is the timeline again after. */
async function gridLabels(session) {
  await session.click(await session.find(GRID_TAB));
  const labels = await session.waitFor(
    `const cells = [...document.querySelectorAll('.cell.start')];
     return cells.length > 0 && cells.map((c) => c.textContent.trim());`,
    'the chord grid',
  );
  await session.click(await session.find(TIMELINE_TAB));
  return labels;
}

// --- the toolkit's own dialogs ---------------------------------------------------------------

/** The ids of the visible windows titled "Kivo": the program's window and its dialogs. */
function kivoWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Kivo$'], { encoding: 'utf8' }).trim().split('\n');
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

/**
 * Waits up to `tries` tenths of a second for a dialog of the toolkit over the program's window
 * (the file and message dialogs carry the program's name as their title) and makes it the
 * active window; returns its id. When none shows: null if it was `optional`, else an error.
 */
async function dialogWindow(what, tries = 600, optional = false) {
  const main = new Set(state.mainWindows);
  for (let tried = 0; tried < tries; tried++) {
    const dialog = kivoWindows().find((id) => id && !main.has(id));
    if (dialog) {
      execFileSync('xdotool', ['windowactivate', '--sync', dialog]);
      return dialog;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (optional) return null;
  throw new Error(`no ${what} showed`);
}

/** A click of X pointer `button` (1 primary, 3 secondary) at (x, y) CSS pixels of `element`. */
async function xClick(session, element, x, y, button) {
  const rect = await session.rect(element);
  const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', state.mainWindows[0]], { encoding: 'utf8' });
  const at = Object.fromEntries(geometry.trim().split('\n').map((line) => line.split('=')));
  const screenX = Math.round(Number(at.X) + rect.x + x);
  const screenY = Math.round(Number(at.Y) + rect.y + y);
  execFileSync('xdotool', ['mousemove', '--sync', String(screenX), String(screenY), 'click', String(button)]);
}

/** Whether the window of this id is still shown. */
function shown(id) {
  return kivoWindows().includes(id);
}

/**
 * Types `path` into the open-file dialog once it shows, and confirms it. Keys typed while the
 * toolkit is still setting the dialog up can be lost, so the typing is done again while the
 * dialog stays open.
 */
async function answerOpenDialog(path) {
  const dialog = await dialogWindow('open-file dialog');
  for (let attempt = 0; attempt < 5; attempt++) {
    execFileSync('xdotool', ['windowactivate', '--sync', dialog]);
    // Keys go to the active window (XTEST); the toolkit ignores keys sent to a window directly.
    execFileSync('xdotool', ['key', 'ctrl+l', 'ctrl+a']);
    execFileSync('xdotool', ['type', '--delay', '5', path]);
    if (attempt === 0) screenPicture('2-open-file-dialog');
    execFileSync('xdotool', ['key', 'Return']);
    for (let tries = 0; tries < 100 && shown(dialog); tries++) await new Promise((resolve) => setTimeout(resolve, 100));
    if (!shown(dialog)) return;
  }
  throw new Error('the open-file dialog did not take the path');
}

/**
 * Clicks the button that reads `text` once the page has drawn two frames, until the question
 * dialog it opens shows. On a busy machine a click has now and then opened nothing (seen about
 * once in ten runs of the road beside other tests; the cause is not known): each such click is
 * logged with a picture of the screen and the page's text, then made again.
 */
async function clickForQuestion(session, text) {
  for (let attempt = 1; ; attempt++) {
    await session.runAsync(
      'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));',
    );
    await session.clickText('button', text);
    if (await dialogWindow('question dialog', attempt < 3 ? 150 : 600, attempt < 3)) return;
    screenPicture(`no-question-after-click-${attempt}`);
    const page = await session.run('return document.body.innerText.replace(/\\s+/g, " ").slice(0, 400);');
    console.log(`road: a click on "${text}" opened no question dialog within 15 s (attempt ${attempt}); the page: ${page}`);
  }
}

/** Answers the question dialog that shows next over the program's window with Yes or No. */
async function answerQuestion(answer) {
  await dialogWindow('question dialog');
  screenPicture('5-question-dialog');
  execFileSync('xdotool', ['key', answer === 'Yes' ? 'alt+y' : 'alt+n']);
}

// --- the run -------------------------------------------------------------------------------

const started = Date.now();
const { driver, base } = await startDriver();
state.base = base;
const results = [];
let failed = false;
try {
  state.session = await openProgram(base);
  await picture(state.session, '0-window');
  const done = new Set();
  for (const step of steps) {
    const label = `step ${step.number} (${step.title})`;
    const missingBefore = (step.after ?? []).filter((name) => !done.has(name));
    if (failed) {
      results.push([label, 'not run: an earlier step failed']);
      continue;
    }
    if (missingBefore.length > 0) {
      results.push([label, `skipped: it needs step "${missingBefore.join('", "')}", which did not run`]);
      continue;
    }
    const missing = await missingCommands(state.session, step.needs);
    if (missing.length > 0) {
      results.push([label, `skipped: the program has no ${missing.join(', ')} yet`]);
      continue;
    }
    const stepStart = Date.now();
    try {
      await step.run();
      await picture(state.session, `${step.number}-${step.name}`);
      done.add(step.name);
      results.push([label, `passed (${((Date.now() - stepStart) / 1000).toFixed(1)} s)`]);
    } catch (error) {
      failed = true;
      results.push([label, `FAILED: ${error.message}`]);
      await picture(state.session, `${step.number}-${step.name}-failed`).catch(() => {});
      console.log(`road: the log of the run:\n${readLog()}`);
    }
  }
} catch (error) {
  failed = true;
  results.push(['the program', `FAILED: ${error.stack ?? error.message}`]);
} finally {
  if (state.session) await closeProgram(state.session).catch(() => state.session.end());
  driver.kill('SIGTERM');
}
for (const [label, outcome] of results) console.log(`road: ${label}: ${outcome}`);
console.log(`road: ${((Date.now() - started) / 1000).toFixed(1)} s; pictures in ${picturesDir}`);
process.exit(failed ? 1 : 0);

function readLog() {
  const file = join(dataDir, 'logs', 'kivo.log');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').slice(-40).join('\n') : '(no log)';
}
