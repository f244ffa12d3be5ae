import { T } from './texts';

const koCount = new Intl.NumberFormat('ko-KR');

/** A follower or viewer count: "1,234" below ten thousand, else tenths of 만 ("1.2만", "10만"). */
export function formatCount(n: number): string {
  if (n < 10000) return koCount.format(n);
  // Whole tenths by integer rounding (halves up), so 11500 gives 1.2 and not the float-biased 1.1.
  const tenths = Math.round(n / 1000);
  const whole = Math.floor(tenths / 10);
  const tenth = tenths % 10;
  return (tenth === 0 ? `${whole}` : `${whole}.${tenth}`) + T.countUnit;
}

/** A moment in whole seconds since the epoch, in the PC's time zone: month, day, 2-digit hour and minute. */
export function formatDateTime(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString('ko-KR', {
    month: 'numeric',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

/** The first whole code point of the trimmed name, or "?" when nothing is left. */
export function initialOf(name: string): string {
  const first = name.trim().codePointAt(0);
  return first === undefined ? '?' : String.fromCodePoint(first);
}

/** The update screen's percentage: only with a known total above 0, capped at 100, halves up. */
export function updatePercent(done: number, total: number | null): number | null {
  if (typeof total !== 'number' || !(total > 0)) return null;
  if (done >= total) return 100;
  // Byte counts are whole numbers: floor((200·done + total) / (2·total)) is done/total·100 rounded
  // halves up, in BigInt so no product is ever rounded (floats give 57 for 23 of 40, not 58).
  const [d, t] = [BigInt(done), BigInt(total)];
  return Number((200n * d + t) / (2n * t));
}
