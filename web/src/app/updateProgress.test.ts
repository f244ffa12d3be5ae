import { describe, expect, it } from 'vitest';
import type { UpdateEvent } from '../host/types';
import { progressTracker, type Progress } from './updateProgress';

const started = (contentLength?: number | null): UpdateEvent => ({
  event: 'Started',
  data: contentLength === undefined ? {} : { contentLength },
});
const chunk = (chunkLength: number): UpdateEvent => ({ event: 'Progress', data: { chunkLength } });
const finished: UpdateEvent = { event: 'Finished' };

describe('progressTracker', () => {
  const cases: [string, UpdateEvent[], (Progress | null)[]][] = [
    [
      'with a content length',
      [started(1000), chunk(300), chunk(33), finished],
      [{ done: 0, total: 1000 }, { done: 300, total: 1000 }, { done: 333, total: 1000 }, null],
    ],
    [
      'without a content length the total stays null',
      [started(), chunk(10), chunk(20), finished],
      [{ done: 0, total: null }, { done: 10, total: null }, { done: 30, total: null }, null],
    ],
    ['a null content length', [started(null), chunk(5)], [{ done: 0, total: null }, { done: 5, total: null }]],
    ['unknown events change nothing', [started(10), { event: 'Other' } as unknown as UpdateEvent, chunk(4)], [
      { done: 0, total: 10 },
      null,
      { done: 4, total: 10 },
    ]],
  ];
  it.each(cases)('%s', (_, events, reports) => {
    const track = progressTracker();
    expect(events.map(track)).toEqual(reports);
  });
});
