import type { UpdateEvent } from '../host/types';

export type Progress = { done: number; total: number | null };

/** Follows one download's events: "Started" gives the total, each "Progress" adds its bytes. */
export function progressTracker(): (event: UpdateEvent) => Progress | null {
  let total: number | null = null;
  let received = 0;
  return (event) => {
    switch (event?.event) {
      case 'Started': {
        const length = event.data?.contentLength;
        total = typeof length === 'number' ? length : null;
        return { done: 0, total };
      }
      case 'Progress': {
        const chunk = event.data?.chunkLength;
        received += typeof chunk === 'number' ? chunk : 0;
        return { done: received, total };
      }
      default:
        return null;
    }
  };
}
