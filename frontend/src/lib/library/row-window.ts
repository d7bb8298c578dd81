// Which rows of a long list are in the page: those in view, a few beyond each edge so that
// scrolling and keyboard focus find them ready, and any row that must stay (the one being
// renamed). The rows left out are stood in for by gaps of their height, so the list scrolls
// as if every row were there.

/** Rows kept in the page beyond each edge of the view. */
export const OVERSCAN_ROWS = 8;

/** Rows first to last (exclusive) of `count`, for a view `viewHeight` high scrolled by `scrollTop` (pixels). */
export function rowsInView(
  count: number,
  rowHeight: number,
  scrollTop: number,
  viewHeight: number,
): { first: number; last: number } {
  if (count === 0 || rowHeight <= 0) return { first: 0, last: 0 };
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const last = Math.min(count, Math.ceil((scrollTop + Math.max(0, viewHeight)) / rowHeight) + OVERSCAN_ROWS);
  return { first: Math.min(first, last), last };
}

/** A row (by its index in the list) or a gap standing in for `rows` rows not in the page. */
export type ListPart = { kind: 'row'; index: number } | { kind: 'gap'; rows: number; after: number };

/**
 * The parts of a list of `count` rows in order: rows first to last, each index of `pinned`
 * (out of range ones ignored) and gaps between. A gap is keyed by the row it follows (-1 at the top).
 */
export function listParts(count: number, view: { first: number; last: number }, pinned: readonly number[]): ListPart[] {
  const shown = new Set<number>();
  for (let index = view.first; index < view.last; index++) shown.add(index);
  for (const index of pinned) if (index >= 0 && index < count) shown.add(index);
  const parts: ListPart[] = [];
  let next = 0;
  for (const index of [...shown].sort((a, b) => a - b)) {
    if (index > next) parts.push({ kind: 'gap', rows: index - next, after: next - 1 });
    parts.push({ kind: 'row', index });
    next = index + 1;
  }
  if (count > next) parts.push({ kind: 'gap', rows: count - next, after: next - 1 });
  return parts;
}
