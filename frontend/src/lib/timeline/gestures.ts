// What the pointer does on the timeline, as a state machine: each event gives the next
// gesture and the actions the view carries out.
import { inLane, timeAt, wheelZoom, type View } from './geometry';

/** Below this travel (CSS pixels) a press and release is a click. */
export const CLICK_TRAVEL = 3;

interface Press {
  pressX: number;
  /** The largest horizontal distance from the press so far. */
  travel: number;
  shift: boolean;
  inLane: boolean;
}

export type Gesture =
  | { kind: 'none' }
  | (Press & { kind: 'scrub'; startPosition: number })
  | (Press & { kind: 'range'; t0: number; t1: number });

export const NO_GESTURE: Gesture = { kind: 'none' };

export type GestureEvent =
  | { type: 'press'; x: number; y: number; button: number; shift: boolean }
  | { type: 'move'; x: number; y: number }
  | { type: 'release'; x: number; y: number }
  /** The pointer was taken away (capture lost, the press cancelled). */
  | { type: 'cancel' }
  | { type: 'doubleClick'; x: number; y: number }
  | { type: 'contextMenu'; x: number; y: number }
  | { type: 'wheel'; deltaY: number }
  | { type: 'leave' };

export type GestureAction =
  | { type: 'capture' }
  | { type: 'preventDefault' }
  | { type: 'seek'; time: number }
  | { type: 'selectRange'; t0: number; t1: number }
  | { type: 'select'; index: number }
  | { type: 'extend'; index: number }
  | { type: 'clearSelection' }
  | { type: 'applyResult'; index: number }
  | { type: 'hover'; index: number | null }
  | { type: 'openPicker'; index: number }
  | { type: 'openMenu'; x: number; y: number; chordIndex: number; clickTime: number }
  | { type: 'zoom'; pxPerSec: number };

/** What the view knows when an event arrives. */
export interface GestureContext {
  editMode: boolean;
  view: View;
  /** Seeks are bounded to 0..durationSec. */
  durationSec: number;
  /** The index of the chord sounding at song time t, or null. */
  chordAt(t: number): number | null;
  /** The similar passage under a canvas point, or null. */
  resultAt(x: number, y: number): number | null;
}

export interface GestureStep {
  gesture: Gesture;
  actions: GestureAction[];
}

const seekTo = (context: GestureContext, time: number): GestureAction => ({
  type: 'seek',
  time: Math.min(context.durationSec, Math.max(0, time)),
});

/** A click in the lane in edit mode: a similar passage under it is applied, else the chord is selected. */
function editClick(context: GestureContext, x: number, y: number, shift: boolean): GestureAction[] {
  const result = context.resultAt(x, y);
  if (result !== null) return [{ type: 'applyResult', index: result }];
  const chord = context.chordAt(timeAt(context.view, x));
  if (chord === null) return [];
  return [{ type: shift ? 'extend' : 'select', index: chord }];
}

function press(event: Extract<GestureEvent, { type: 'press' }>, context: GestureContext): GestureStep {
  if (event.button !== 0) return { gesture: NO_GESTURE, actions: [] };
  const base = { pressX: event.x, travel: 0, shift: event.shift, inLane: inLane(event.y) };
  const actions: GestureAction[] = [{ type: 'capture' }, { type: 'preventDefault' }];
  if (base.inLane && context.editMode) {
    const t = timeAt(context.view, event.x);
    return { gesture: { ...base, kind: 'range', t0: t, t1: t }, actions };
  }
  return { gesture: { ...base, kind: 'scrub', startPosition: context.view.positionSec }, actions };
}

function move(gesture: Gesture, x: number, y: number, context: GestureContext): GestureStep {
  if (gesture.kind === 'none') return { gesture, actions: [{ type: 'hover', index: context.resultAt(x, y) }] };
  const dx = x - gesture.pressX;
  const travel = Math.max(gesture.travel, Math.abs(dx));
  if (gesture.kind === 'range') return { gesture: { ...gesture, travel, t1: timeAt(context.view, x) }, actions: [] };
  const actions = Math.abs(dx) < CLICK_TRAVEL ? [] : [seekTo(context, gesture.startPosition - dx / context.view.pxPerSec)];
  return { gesture: { ...gesture, travel }, actions };
}

function release(gesture: Gesture, x: number, y: number, context: GestureContext): GestureAction[] {
  if (gesture.kind === 'none') return [];
  if (gesture.kind === 'range') {
    if (gesture.travel >= CLICK_TRAVEL) return [{ type: 'selectRange', t0: gesture.t0, t1: gesture.t1 }];
    return editClick(context, x, y, gesture.shift);
  }
  if (gesture.travel >= CLICK_TRAVEL) return [];
  if (gesture.inLane && context.editMode) return editClick(context, x, y, gesture.shift);
  const clear: GestureAction[] = gesture.inLane ? [{ type: 'clearSelection' }] : [];
  return [...clear, seekTo(context, timeAt(context.view, x))];
}

/** A chord of the lane, in edit mode, under a canvas point. */
function editedChordAt(x: number, y: number, context: GestureContext): number | null {
  return inLane(y) && context.editMode ? context.chordAt(timeAt(context.view, x)) : null;
}

export function gestureStep(gesture: Gesture, event: GestureEvent, context: GestureContext): GestureStep {
  switch (event.type) {
    case 'press':
      return press(event, context);
    case 'move':
      return move(gesture, event.x, event.y, context);
    case 'release':
      return { gesture: NO_GESTURE, actions: release(gesture, event.x, event.y, context) };
    case 'cancel':
      return { gesture: NO_GESTURE, actions: [] };
    case 'doubleClick': {
      const chord = editedChordAt(event.x, event.y, context);
      if (chord === null) return { gesture, actions: [] };
      return { gesture, actions: [{ type: 'preventDefault' }, { type: 'select', index: chord }, { type: 'openPicker', index: chord }] };
    }
    case 'contextMenu': {
      const chord = editedChordAt(event.x, event.y, context);
      if (chord === null) return { gesture, actions: [] };
      const clickTime = timeAt(context.view, event.x);
      return { gesture, actions: [{ type: 'preventDefault' }, { type: 'openMenu', x: event.x, y: event.y, chordIndex: chord, clickTime }] };
    }
    case 'wheel':
      return { gesture, actions: [{ type: 'preventDefault' }, { type: 'zoom', pxPerSec: wheelZoom(context.view.pxPerSec, event.deltaY) }] };
    case 'leave':
      return { gesture, actions: [{ type: 'hover', index: null }] };
  }
}
