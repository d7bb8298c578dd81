// Where things are on the timeline: the song scrolls past a playhead fixed at the centre.

/** The chord lane is the band 0 ≤ y < LANE_HEIGHT; the envelopes fill the rest. */
export const LANE_HEIGHT = 36;

export const DEFAULT_PX_PER_SEC = 80;
export const MIN_PX_PER_SEC = 20;
export const MAX_PX_PER_SEC = 300;
export const ZOOM_STEP = 1.2;

/** The part of the song in view: the playhead's time, the zoom and the canvas width in CSS pixels. */
export interface View {
  positionSec: number;
  pxPerSec: number;
  width: number;
}

/** The canvas x of song time 0 is minus this. */
export const viewOffset = (view: View): number => view.positionSec * view.pxPerSec - view.width / 2;

export const xAt = (view: View, t: number): number => t * view.pxPerSec - viewOffset(view);

export const timeAt = (view: View, x: number): number => (x + viewOffset(view)) / view.pxPerSec;

export const inLane = (y: number): boolean => y >= 0 && y < LANE_HEIGHT;

const boundZoom = (pxPerSec: number) => Math.min(MAX_PX_PER_SEC, Math.max(MIN_PX_PER_SEC, pxPerSec));

export const zoomIn = (pxPerSec: number): number => boundZoom(pxPerSec * ZOOM_STEP);

export const zoomOut = (pxPerSec: number): number => boundZoom(pxPerSec / ZOOM_STEP);

/** The wheel zooms in when turned up (a negative delta) and out on any other turn. */
export const wheelZoom = (pxPerSec: number, deltaY: number): number => (deltaY < 0 ? zoomIn : zoomOut)(pxPerSec);

/** The envelope frames worth drawing, [first, end), for frames every `hopSec` seconds. */
export function visibleFrames(view: View, hopSec: number, count: number): { first: number; end: number } {
  const offset = viewOffset(view);
  return {
    first: Math.max(0, Math.floor(offset / view.pxPerSec / hopSec) - 1),
    end: Math.min(count, Math.ceil((offset + view.width) / view.pxPerSec / hopSec) + 2),
  };
}

/** A block narrower than this carries no label. */
export const MIN_LABELLED_WIDTH = 18;
/** Room kept between a label and the canvas edge that cuts its block. */
const LABEL_EDGE_ROOM = 4;

/**
 * The centre x of a chord block's label, or null for no label. A block wholly in view has its
 * label in its middle; a block cut by an edge of the canvas (width `canvasWidth`) keeps its
 * label whole inside the part in view, as near its middle as that allows, and has none when
 * that part is too narrow for it: a label never runs off the canvas over its neighbour's.
 */
export function labelCentre(x0: number, w: number, canvasWidth: number, textWidth: number): number | null {
  if (w <= MIN_LABELLED_WIDTH) return null;
  const middle = x0 + w / 2;
  if (x0 >= 0 && x0 + w <= canvasWidth) return middle;
  const least = Math.max(x0, 0) + LABEL_EDGE_ROOM + textWidth / 2;
  const most = Math.min(x0 + w, canvasWidth) - LABEL_EDGE_ROOM - textWidth / 2;
  if (least > most) return null;
  return Math.min(Math.max(middle, least), most);
}
