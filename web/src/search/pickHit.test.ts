import { describe, expect, it } from 'vitest';
import type { ChannelHit } from '../host/types';
import { pickHit } from './pickHit';

const hit = (channelId: string, live: boolean): ChannelHit => ({
  channelId, channelName: channelId, imageUrl: null, verified: false, followers: 0, live,
});

describe('pickHit', () => {
  it.each<[string, ChannelHit[], string | null]>([
    ['nothing found', [], null],
    ['the only entry, off air', [hit('a', false)], 'a'],
    ['the only entry, on air', [hit('a', true)], 'a'],
    ['several, none on air', [hit('a', false), hit('b', false)], null],
    ['several, exactly one on air (not the first)', [hit('a', false), hit('b', true), hit('c', false)], 'b'],
    ['several, two on air', [hit('a', true), hit('b', true), hit('c', false)], null],
  ])('%s', (_, results, chosen) => {
    expect(pickHit(results)?.channelId ?? null).toBe(chosen);
  });
});
