// The library sidebar alone over a library of `count` songs: how long from the list's reply
// until its rows are on screen, and from a scroll to the middle until the rows there are.
import { mount, tick } from 'svelte';
import LibrarySidebar from '../../src/components/LibrarySidebar.svelte';
import type { SongSummary } from '../../src/lib/api';
import { MockTransport, setTransport } from '../../src/lib/shell';
import '../../src/styles/theme.css';

const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve)));

async function measureList(count: number): Promise<{ listedMs: number; scrolledMs: number }> {
  const songs: SongSummary[] = Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    title: `Song ${i + 1}`,
    key: 'C major',
    bpm: 120,
    duration_sec: 240,
    status: 'ready',
  }));
  let repliedAt = 0;
  const transport = new MockTransport();
  transport.handle('list_songs', () => {
    repliedAt = performance.now();
    return songs;
  });
  setTransport(transport);
  const host = document.createElement('div');
  host.style.cssText = 'display: flex; height: 750px';
  document.body.replaceChildren(host);
  mount(LibrarySidebar, { target: host, props: { onexpand() {}, oncollapse() {}, onimport() {} } });
  while (!document.querySelector('.row')) await tick().then(nextPaint);
  const listedMs = performance.now() - repliedAt;

  const list = document.querySelector<HTMLElement>('.list')!;
  const middle = `Song ${Math.ceil(count / 2)}`;
  const scrolledAt = performance.now();
  list.scrollTop = list.scrollHeight / 2;
  const shown = () => [...document.querySelectorAll('.title')].some((title) => title.textContent === middle);
  while (!shown()) await nextPaint();
  const scrolledMs = performance.now() - scrolledAt;
  return { listedMs, scrolledMs };
}

declare global {
  interface Window {
    measureList: typeof measureList;
  }
}
window.measureList = measureList;
document.body.dataset.ready = 'true';
