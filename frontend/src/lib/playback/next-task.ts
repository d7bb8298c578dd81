// Long work on the page's thread done in steps, letting the page draw and answer input between.

/** Resolves in a task of its own, after what the page had waiting (drawing, input). */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
