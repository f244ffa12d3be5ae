import type { ChannelHit } from '../host/types';

/** The channel a search opens by itself: the only one found, else the only one on air, else none. */
export function pickHit(results: ChannelHit[]): ChannelHit | null {
  if (results.length === 1) return results[0];
  const live = results.filter((hit) => hit.live);
  return live.length === 1 ? live[0] : null;
}
