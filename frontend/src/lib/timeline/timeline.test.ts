import { describe, expect, it } from 'vitest';
import { FIXTURE_SONG } from '../../mock';
import {
  DEFAULT_PX_PER_SEC,
  NO_GESTURE,
  displayChords,
  gestureStep,
  labelCentre,
  resultAt,
  timeAt,
  visibleFrames,
  wheelZoom,
  xAt,
  zoomIn,
  zoomOut,
  type GestureAction,
  type GestureContext,
  type GestureEvent,
} from '.';

describe('geometry', () => {
  it('keeps the playhead at the centre and maps times both ways', () => {
    const view = { positionSec: 10, pxPerSec: 100, width: 800 };
    expect(xAt(view, 10)).toBe(400);
    expect(xAt(view, 0)).toBe(-600);
    expect(timeAt(view, 650)).toBe(12.5);
  });

  it('at position 0 puts time 0 at the centre, so the left half shows times before the song', () => {
    const view = { positionSec: 0, pxPerSec: 80, width: 600 };
    expect(xAt(view, 0)).toBe(300);
    expect(timeAt(view, 0)).toBeLessThan(0);
  });

  it('zooms in 1.2 steps within 20..300 px/s', () => {
    let up = DEFAULT_PX_PER_SEC;
    let down = DEFAULT_PX_PER_SEC;
    for (let i = 0; i < 8; i++) {
      up = wheelZoom(up, -1);
      down = wheelZoom(down, 1);
    }
    expect([up, down]).toEqual([300, 20]);
    expect(zoomIn(100)).toBeCloseTo(120);
    expect(zoomOut(100)).toBeCloseTo(83.333);
    expect(wheelZoom(100, 0)).toBeCloseTo(83.333);
  });

  it.each([
    ['the frames in view with a margin', { positionSec: 10, pxPerSec: 100, width: 800 }, 0.01, 5000, { first: 599, end: 1402 }],
    ['never before the first frame', { positionSec: 0, pxPerSec: 100, width: 800 }, 0.01, 5000, { first: 0, end: 402 }],
    ['never past the last frame', { positionSec: 10, pxPerSec: 20, width: 800 }, 0.01, 1500, { first: 0, end: 1500 }],
  ])('%s', (_, view, hop, count, frames) => expect(visibleFrames(view, hop, count)).toEqual(frames));
});

describe('where a block carries its label', () => {
  // A canvas 600 px wide; a label 30 px wide; 4 px kept from the edge that cuts a block.
  it.each([
    ['a block in view: its middle', 100, 80, 140],
    ['a block in view, narrower than its label: its middle all the same', 100, 20, 110],
    ['a block of 18 px or less: none', 100, 18, null],
    ['cut by the right edge: whole inside the part in view', 540, 160, 581],
    ['cut by the right edge, its middle still far enough in: the middle', 400, 200, 500],
    ['the part in view too narrow for the label: none', 570, 80, null],
    ['starting past the right edge: none', 620, 80, null],
    ['cut by the left edge: whole inside the part in view', -100, 160, 19],
    ['ending before the left edge: none', -90, 80, null],
    ['wider than the canvas: the middle of the song block, held in view', -1000, 3000, 500],
  ])('%s', (_, x0, w, centre) => expect(labelCentre(x0, w, 600, 30)).toBe(centre));
});

describe('display chords', () => {
  it('shows labels as heard and colours by the stored label', () => {
    const shown = displayChords(FIXTURE_SONG, true, 2).map((c) => [c.label, c.fn]);
    expect(shown).toEqual([
      ['Bm', 'tonic'],
      ['G', 'diatonic'],
      ['Em', 'subdominant'],
      ['F#', 'dominant'],
      ['C', 'bII'],
      ['', 'none'],
    ]);
    expect(displayChords(FIXTURE_SONG, false, 0)[1]).toMatchObject({ label: 'Fmaj7', startSec: 2, endSec: 3, index: 1 });
    expect(displayChords(null, false, 0)).toEqual([]);
  });
});

describe('similar results under the pointer', () => {
  const beats = [0, 1, 2, 3, 4];
  const view = { positionSec: 2, pxPerSec: 100, width: 400 };
  const results = [
    { start_beat: 5, end_beat: 6, similarity: 1 },
    { start_beat: 3, end_beat: 9, similarity: 1 },
    { start_beat: 1, end_beat: 2, similarity: 1 },
    { start_beat: 0, end_beat: 5, similarity: 0.9 },
  ];
  it.each([
    ['the first in list order, skipping those past the beats', 150, 10, 2],
    ['one ending at the beat count reaches the last beat', 390, 10, 3],
    ['nothing outside the lane', 150, 40, null],
  ])('%s', (_, x, y, index) => expect(resultAt(results, beats, view, x, y)).toBe(index));

  it('nothing without results', () => expect(resultAt(null, beats, view, 150, 10)).toBeNull());
});

// The gesture machine. The view: playhead at 10 s, 100 px/s, 800 px wide, so x = 400 is
// 10 s and each pixel is 10 ms. Chords: 0–5, 5–10, 10–12, a gap, then 13–20. A similar
// passage covers x 500..600 in the lane (11–12 s).
const chordSpans = [
  [0, 5],
  [5, 10],
  [10, 12],
  [13, 20],
];
const baseContext: GestureContext = {
  editMode: false,
  view: { positionSec: 10, pxPerSec: 100, width: 800 },
  durationSec: 30,
  chordAt: (t) => {
    const index = chordSpans.findIndex(([start, end]) => start <= t && t < end);
    return index >= 0 ? index : null;
  },
  resultAt: (x, y) => (y < 36 && x >= 500 && x <= 600 ? 0 : null),
};

type Step = GestureEvent | { editMode: boolean };

const press = (x: number, y: number, shift = false, button = 0): GestureEvent => ({ type: 'press', x, y, button, shift });
const move = (x: number, y = 100): GestureEvent => ({ type: 'move', x, y });
const release = (x: number, y = 100): GestureEvent => ({ type: 'release', x, y });

/** Runs the events through the machine; answers the actions, press bookkeeping left out. */
function run(steps: Step[], editMode = false): GestureAction[] {
  let context = { ...baseContext, editMode };
  let gesture = NO_GESTURE;
  const actions: GestureAction[] = [];
  for (const step of steps) {
    if (!('type' in step)) {
      context = { ...context, ...step };
      continue;
    }
    const next = gestureStep(gesture, step, context);
    gesture = next.gesture;
    actions.push(...next.actions);
  }
  return actions.filter((action) => action.type !== 'capture' && action.type !== 'preventDefault');
}

describe('gestures', () => {
  it.each<[string, Step[], boolean, GestureAction[]]>([
    ['a 2 px click seeks at release', [press(400, 100), move(402), release(402)], false, [{ type: 'seek', time: 10.02 }]],
    ['a 3 px drag scrubs and does not seek at release', [press(400, 100), move(403), release(403)], false, [{ type: 'seek', time: 9.97 }]],
    [
      'a scrub back under 3 px stays a scrub',
      [press(400, 100), move(410), move(401), release(401)],
      false,
      [{ type: 'seek', time: 9.9 }],
    ],
    ['a scrub is bounded by the song', [press(400, 100), move(1400), move(-3000)], false, [
      { type: 'seek', time: 0 },
      { type: 'seek', time: 30 },
    ]],
    ['edit off, a click in the lane clears the selection and seeks', [press(450, 10), release(450, 10)], false, [
      { type: 'clearSelection' },
      { type: 'seek', time: 10.5 },
    ]],
    ['edit on, a click in the lane selects and does not seek', [press(450, 10), release(450, 10)], true, [{ type: 'select', index: 2 }]],
    ['edit on, Shift+click extends', [press(350, 10, true), release(350, 10)], true, [{ type: 'extend', index: 1 }]],
    ['edit on, a click in a gap does nothing', [press(650, 10), release(650, 10)], true, []],
    ['edit on, a click on a similar passage applies it', [press(550, 10), release(550, 10)], true, [{ type: 'applyResult', index: 0 }]],
    ['edit on, a click below the lane seeks', [press(450, 100), release(450, 100)], true, [{ type: 'seek', time: 10.5 }]],
    [
      'edit on, a drag in the lane selects the range',
      [press(300, 10), move(350, 10), move(500, 50), release(500, 50)],
      true,
      [{ type: 'selectRange', t0: 9, t1: 11 }],
    ],
    ['edit on, a 2 px drag in the lane is a click', [press(450, 10), move(452, 10), release(452, 10)], true, [{ type: 'select', index: 2 }]],
    [
      'edit turned on during a press in the lane: the release selects',
      [press(450, 10), { editMode: true }, release(450, 10)],
      false,
      [{ type: 'select', index: 2 }],
    ],
    ['another button starts nothing', [press(450, 10, false, 2), move(600), release(600)], true, [{ type: 'hover', index: null }]],
    ['a cancelled press ends without an action', [press(400, 100), { type: 'cancel' }, release(400)], false, []],
  ])('%s', (_, steps, editMode, actions) => expect(run(steps, editMode)).toEqual(actions));

  it.each<[string, GestureEvent, boolean, GestureAction[]]>([
    ['a double click on a chord in edit mode opens the picker', { type: 'doubleClick', x: 450, y: 10 }, true, [
      { type: 'select', index: 2 },
      { type: 'openPicker', index: 2 },
    ]],
    ['a double click outside edit mode does nothing', { type: 'doubleClick', x: 450, y: 10 }, false, []],
    ['a double click below the lane does nothing', { type: 'doubleClick', x: 450, y: 40 }, true, []],
    ['a secondary click on a chord in edit mode opens the menu', { type: 'contextMenu', x: 450, y: 12 }, true, [
      { type: 'openMenu', x: 450, y: 12, chordIndex: 2, clickTime: 10.5 },
    ]],
    ['a secondary click in a gap opens nothing', { type: 'contextMenu', x: 650, y: 12 }, true, []],
    ['moving over a passage hovers it', move(550, 10), false, [{ type: 'hover', index: 0 }]],
    ['leaving the canvas clears the hover', { type: 'leave' }, false, [{ type: 'hover', index: null }]],
    ['the wheel up zooms in', { type: 'wheel', deltaY: -3 }, false, [{ type: 'zoom', pxPerSec: 120 }]],
  ])('%s', (_, event, editMode, actions) => expect(run([event], editMode)).toEqual(actions));

  it('suppresses the default action of what it handles, and captures the pointer at a press', () => {
    const step = (event: GestureEvent, editMode = true) => gestureStep(NO_GESTURE, event, { ...baseContext, editMode }).actions;
    expect(step(press(10, 10))).toEqual([{ type: 'capture' }, { type: 'preventDefault' }]);
    expect(step({ type: 'wheel', deltaY: 1 })[0]).toEqual({ type: 'preventDefault' });
    expect(step({ type: 'contextMenu', x: 450, y: 12 })[0]).toEqual({ type: 'preventDefault' });
    expect(step({ type: 'contextMenu', x: 450, y: 12 }, false)).toEqual([]);
  });
});
