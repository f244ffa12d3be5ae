// What the channel detail derives from the channel's live information.
import type { LiveInfo } from '../host/types';
import { T } from '../texts';
import type { PageMessage } from '../ui/elements';

/** The CHZZK web site's host: one of the two hosts the core's open_link allows. */
export const CHZZK_WEB_HOST = 'chzzk.naver.com';

export function channelPageUrl(channelId: string): string {
  return `https://${CHZZK_WEB_HOST}/${encodeURIComponent(channelId)}`;
}

/** Why the stream cannot be shown, if anything: the first matching case decides. */
export function liveNotice(liveInfo: LiveInfo | null, liveError: string | null): PageMessage {
  if (liveError !== null) return { kind: 'error', text: liveError };
  if (!liveInfo) return null;
  if (!liveInfo.live) return { kind: 'muted', text: T.detail.offAir };
  if (liveInfo.blocked === 'adult') return { kind: 'error', text: T.detail.adult };
  if (liveInfo.blocked === 'drm') return { kind: 'error', text: T.detail.drm };
  if (liveInfo.blocked) return { kind: 'error', text: T.detail.noVideo };
  return null;
}

/** Adult and DRM streams cannot be played at all; other blocked values may come good later. */
export function isHardBlocked(liveInfo: LiveInfo | null): boolean {
  return liveInfo?.blocked === 'adult' || liveInfo?.blocked === 'drm';
}

/**
 * The still image's address while the channel is on air: a "data:" image as it is, an https one with
 * the stamp appended so that each new stamp fetches a fresh picture instead of a cached one.
 */
export function stillSrc(liveInfo: LiveInfo | null, stamp: number): string | null {
  const thumbnail = liveInfo?.live ? liveInfo.thumbnail : null;
  if (!thumbnail) return null;
  if (thumbnail.startsWith('data:')) return thumbnail;
  return `${thumbnail}${thumbnail.includes('?') ? '&' : '?'}t=${stamp}`;
}
