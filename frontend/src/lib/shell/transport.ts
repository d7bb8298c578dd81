// The one seam between the page and whatever runs it: the desktop shell's bridge, or a mock
// for tests and for the page served on its own by the development server.

export type EventCallback = (payload: unknown) => void;

export interface Transport {
  /** Answers with the command's reply; rejects with the plain error text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Calls `callback` with each payload of `event` until the returned function is called. */
  listen(event: string, callback: EventCallback): () => void;
  /** The address under which the page can fetch a local file (stems). */
  convertFileSrc(path: string): string;
}

/** A rejection as text, whatever the transport rejected with. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
