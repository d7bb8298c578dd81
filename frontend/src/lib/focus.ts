// Focus helpers for the inputs that appear when an edit starts.

/** Svelte action: focuses the input as soon as it exists and selects its whole text. */
export function focusAndSelect(input: HTMLInputElement): void {
  input.focus();
  input.select();
}
