import { describe, expect, it } from 'vitest';
import { formatCount, formatDateTime, initialOf, updatePercent } from './format';

describe('formatCount', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1,000'],
    [9999, '9,999'],
    [10000, '1만'],
    [10001, '1만'],
    [11500, '1.2만'],
    [12345, '1.2만'],
    [15000, '1.5만'],
    [99999, '10만'],
    [123456, '12.3만'],
    [1234567, '123.5만'],
    [123456789, '12345.7만'],
  ])('%i -> %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});

describe('initialOf', () => {
  it.each([
    ['  가나다  ', '가'],
    ['', '?'],
    ['   ', '?'],
    ['\u3000\t', '?'],
    ['𝓐bc', '𝓐'],
    ['😀 웃음', '😀'],
    ['abc', 'a'],
  ])('%j -> %s', (name, initial) => {
    expect(initialOf(name)).toBe(initial);
  });
});

describe('updatePercent', () => {
  it.each([
    [0, null, null],
    [500, null, null],
    [0, 0, null],
    [10, -5, null],
    [333, 1000, 33],
    [335, 1000, 34],
    [1, 200, 1],
    [23, 40, 58],
    [29, 200, 15],
    [0, 1000, 0],
    [1000, 1000, 100],
    [5000, 1000, 100],
  ])('done %i of %s -> %s', (done, total, percent) => {
    expect(updatePercent(done, total)).toBe(percent);
  });
});

describe('formatDateTime', () => {
  // Node's locale data writes the day period in English; the web view writes 오전/오후.
  it.each([
    ['an afternoon', Date.UTC(2025, 2, 15, 5, 5, 9), /^3\. 15\. (오후|PM) 02:05$/],
    ['just after midnight, across the new year in Seoul', Date.UTC(2025, 11, 31, 15, 7), /^1\. 1\. (오전|AM) 12:07$/],
  ])('%s: month, day, 2-digit 12-hour time in the PC zone, no year or seconds', (_, ms, pattern) => {
    expect(formatDateTime(ms / 1000)).toMatch(pattern);
  });
});
