// The least scrolling of a container that shows one of its items whole.

/**
 * The scroll offset that shows the span [top, top + height) (in the container's content
 * coordinates) inside a view of `viewHeight` now scrolled to `scrollTop`; null when it is
 * already shown whole. A span taller than the view is shown from its top.
 */
export function scrollToShow(top: number, height: number, scrollTop: number, viewHeight: number): number | null {
  const bottom = top + height;
  if (top >= scrollTop && bottom <= scrollTop + viewHeight) return null;
  if (top < scrollTop || height > viewHeight) return top;
  return bottom - viewHeight;
}
