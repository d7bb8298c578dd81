// The chord grid: cells per beat, bars and rows, the current position, and the scrolling that follows it.
export { gridCells, type GridCell, type GridSource } from './cells';
export { BARS_PER_ROW, BEATS_PER_BAR, gridPosition, gridRows, type GridBar, type GridPosition, type GridRow } from './layout';
export { scrollToShow } from './scroll';
