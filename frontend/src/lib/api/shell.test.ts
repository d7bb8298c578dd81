import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shell';
import { MockShell } from '../../mock';
import { emit, followDragDrop, onDragDrop } from '.';
import { listen } from '../shell';

afterEach(() => setTransport(undefined));

describe('shell facilities', () => {
  it('loops events emitted by the page back to every listener in order', async () => {
    setTransport(new MockShell());
    const order: string[] = [];
    await listen('kivo://x', () => order.push('first'));
    await listen('kivo://x', () => order.push('second'));
    await emit('kivo://x', { n: 1 });
    expect(order).toEqual(['first', 'second']);
  });

  it('reports drag and drop as one stream of typed events', async () => {
    const mock = new MockShell();
    setTransport(mock);
    const seen: unknown[] = [];
    const stop = await onDragDrop((event) => seen.push(event));
    mock.dragDrop({ type: 'enter', position: { x: 1, y: 2 } });
    mock.dragDrop({ type: 'over', position: { x: 3, y: 4 } });
    mock.dragDrop({ type: 'leave' });
    mock.dragDrop({ type: 'drop', paths: ['/music/a.mp3'], position: { x: 5, y: 6 } });
    stop();
    mock.dragDrop({ type: 'drop', paths: ['/music/b.mp3'], position: { x: 0, y: 0 } });
    expect(seen).toEqual([
      { type: 'enter', position: { x: 1, y: 2 } },
      { type: 'over', position: { x: 3, y: 4 } },
      { type: 'leave' },
      { type: 'drop', paths: ['/music/a.mp3'], position: { x: 5, y: 6 } },
    ]);
  });

  it.each([
    ['stopped before the listening started', true, []],
    ['stopped after a drop', false, ['/music/a.mp3']],
  ])('follows drops for a component until %s', async (_, stopAtOnce, expected) => {
    const mock = new MockShell();
    setTransport(mock);
    const dropped: string[] = [];
    const stop = followDragDrop((event) => event.type === 'drop' && dropped.push(...event.paths));
    if (stopAtOnce) stop();
    mock.dragDrop({ type: 'drop', paths: ['/music/a.mp3'], position: { x: 0, y: 0 } });
    stop();
    mock.dragDrop({ type: 'drop', paths: ['/music/b.mp3'], position: { x: 0, y: 0 } });
    expect(dropped).toEqual(expected);
  });
});
