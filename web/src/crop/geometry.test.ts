import { describe, expect, it } from 'vitest';
import type { Crop } from '../host/types';
import {
  cropToSelection, cssUrl, isSelectionTooSmall, isValidCrop, normalizeSelection, previewStyle,
  selectionBoxStyle, selectionToCrop, stillFrame, type Selection,
} from './geometry';

const WIDE = 16 / 9;
const sel = (x0: number, y0: number, x1: number, y1: number): Selection => ({ x0, y0, x1, y1 });
const crop = (left: number, top: number, right: number, bottom: number): Crop => ({ left, top, right, bottom });

describe('stillFrame', () => {
  it.each([
    ['16:9 fills the whole picture', WIDE, { x: 0, y: 0, w: 1920, h: 1080 }],
    ['4:3 is pillarboxed', 4 / 3, { x: 240, y: 0, w: 1440, h: 1080 }],
    ['21:9 is letterboxed', 7 / 3, { x: 0, y: 128.57, w: 1920, h: 822.86 }],
    ['portrait 0.5', 0.5, { x: 690, y: 0, w: 540, h: 1080 }],
    ['aspect 0 falls back to 16:9', 0, { x: 0, y: 0, w: 1920, h: 1080 }],
    ['a negative aspect falls back', -2, { x: 0, y: 0, w: 1920, h: 1080 }],
    ['NaN falls back', NaN, { x: 0, y: 0, w: 1920, h: 1080 }],
    ['Infinity falls back', Infinity, { x: 0, y: 0, w: 1920, h: 1080 }],
  ])('%s', (_, aspect, frame) => {
    const f = stillFrame(aspect);
    for (const key of ['x', 'y', 'w', 'h'] as const) expect(f[key]).toBeCloseTo(frame[key], 2);
  });
});

describe('selectionToCrop', () => {
  it.each([
    ['16:9, the middle half both ways', sel(0.25, 0.25, 0.75, 0.75), WIDE, crop(480, 270, 480, 270)],
    ['16:9, the whole image', sel(0, 0, 1, 1), WIDE, crop(0, 0, 0, 0)],
    ['4:3, the whole image cuts the side bands', sel(0, 0, 1, 1), 4 / 3, crop(240, 0, 240, 0)],
    ['21:9, the whole image cuts the bands above and below', sel(0, 0, 1, 1), 7 / 3, crop(0, 129, 0, 129)],
    ['portrait 0.5: 946.5 goes up to 947', sel(0.5, 0, 0.525, 1), 0.5, crop(960, 0, 947, 0)],
    ['dragged from bottom-right to top-left', sel(0.75, 0.75, 0.25, 0.25), WIDE, crop(480, 270, 480, 270)],
    ['dragged past the edges is held at the edges', sel(-0.5, 1.7, 1.2, -3), WIDE, crop(0, 0, 0, 0)],
  ])('%s', (_, selection, aspect, expected) => {
    expect(selectionToCrop(selection, aspect)).toEqual(expected);
  });

  it('never answers a negative zero (it would not be a whole number 0 or more everywhere)', () => {
    const c = selectionToCrop(sel(0, 0, 1, 1), 7 / 3);
    for (const side of Object.values(c)) expect(Object.is(side, -0)).toBe(false);
  });
});

describe('cropToSelection', () => {
  it.each([
    ['16:9 maps back to the drawn selection', crop(480, 270, 480, 270), WIDE, sel(0.25, 0.25, 0.75, 0.75)],
    ['4:3: left 0 lies in the band and shows from the image edge', crop(0, 0, 240, 0), 4 / 3, sel(0, 0, 1, 1)],
    ['4:3: the band cut exactly is the whole image', crop(240, 0, 240, 0), 4 / 3, sel(0, 0, 1, 1)],
    ['21:9: a cut inside the bands is held at the image edges', crop(0, 50, 0, 100), 7 / 3, sel(0, 0, 1, 1)],
    ['a crop past the picture clamps', crop(5000, 0, 0, 5000), WIDE, sel(1, 0, 1, 0)],
  ])('%s', (_, c, aspect, expected) => {
    const s = cropToSelection(c, aspect);
    for (const key of ['x0', 'y0', 'x1', 'y1'] as const) expect(s[key]).toBeCloseTo(expected[key], 10);
  });

  it.each([WIDE, 4 / 3, 7 / 3, 0.5])('round-trips a crop inside the image at aspect %d', (aspect) => {
    const f = stillFrame(aspect);
    const c = crop(Math.ceil(f.x) + 10, Math.ceil(f.y) + 20, Math.ceil(f.x) + 30, Math.ceil(f.y) + 40);
    expect(selectionToCrop(cropToSelection(c, aspect), aspect)).toEqual(c);
  });
});

describe('isValidCrop', () => {
  it.each<[string, unknown, boolean]>([
    ['nothing cut', crop(0, 0, 0, 0), true],
    ['exactly 16 units left across', crop(952, 0, 952, 0), true],
    ['15 units left across', crop(952, 0, 953, 0), false],
    ['exactly 16 units left down', crop(0, 532, 0, 532), true],
    ['15 units left down', crop(0, 532, 0, 533), false],
    ['the portrait example: 13 units left', crop(960, 0, 947, 0), false],
    ['a fraction', crop(0.5, 0, 0, 0), false],
    ['a negative side', crop(-1, 0, 0, 0), false],
    ['a side given as text', { left: '0', top: 0, right: 0, bottom: 0 }, false],
    ['a missing side', { left: 0, top: 0, right: 0 }, false],
    ['NaN', crop(NaN, 0, 0, 0), false],
    ['null', null, false],
    ['an array of four', [0, 0, 0, 0], false],
  ])('%s', (_, value, valid) => {
    expect(isValidCrop(value)).toBe(valid);
  });
});

describe('isSelectionTooSmall', () => {
  it.each([
    ['a click', sel(0.4, 0.4, 0.4, 0.4), true],
    ['just under 2% across', sel(0.1, 0.1, 0.1199, 0.5), true],
    ['just under 2% down, drawn upwards', sel(0.1, 0.5, 0.5, 0.4801), true],
    ['exactly 2% both ways', sel(0.5, 0.5, 0.52, 0.52), false],
    ['a large area', sel(0.25, 0.25, 0.75, 0.75), false],
  ])('%s', (_, s, small) => {
    expect(isSelectionTooSmall(s)).toBe(small);
  });

  it('on 16:9 the 2% rule decides alone: the smallest area it lets through is a valid crop', () => {
    const c = selectionToCrop(sel(0.5, 0.5, 0.52, 0.52), WIDE);
    expect(1920 - c.left - c.right).toBeGreaterThan(16);
    expect(1080 - c.top - c.bottom).toBeGreaterThan(16);
    expect(isValidCrop(c)).toBe(true);
  });

  it('on a portrait image an area past the 2% rule can still leave too few units', () => {
    const s = sel(0.5, 0, 0.525, 1);
    expect(isSelectionTooSmall(s)).toBe(false);
    expect(isValidCrop(selectionToCrop(s, 0.5))).toBe(false);
  });
});

describe('normalizeSelection and selectionBoxStyle', () => {
  it('orders and clamps the corners', () => {
    expect(normalizeSelection(sel(0.9, 1.4, -0.2, 0.3))).toEqual(sel(0, 0.3, 0.9, 1));
  });

  it.each([
    [sel(0.25, 0.25, 0.75, 0.75), { left: '25%', top: '25%', width: '50%', height: '50%' }],
    [sel(0.75, 0.5, 0.25, 0), { left: '25%', top: '0%', width: '50%', height: '50%' }],
    [sel(0, 0, 1, 1), { left: '0%', top: '0%', width: '100%', height: '100%' }],
  ])('%j', (s, style) => {
    expect(selectionBoxStyle(s)).toEqual(style);
  });
});

describe('previewStyle', () => {
  const numbers = (text: string) => text.match(/-?[\d.]+(e-?\d+)?/g)!.map(Number);
  it.each([
    ['the whole image', sel(0, 0, 1, 1), WIDE, [100, 100], [0, 0], '1.7778 / 1.0000'],
    ['the middle half on 16:9', sel(0.25, 0.25, 0.75, 0.75), WIDE, [200, 200], [50, 50], '0.8889 / 0.5000'],
    ['the lower-right corner on 16:9', sel(0.75, 0.6, 1, 1), WIDE, [400, 250], [100, 100], '0.4444 / 0.4000'],
    ['drawn the other way round', sel(1, 1, 0.75, 0.6), WIDE, [400, 250], [100, 100], '0.4444 / 0.4000'],
    ['a line of zero height is held at 0.001', sel(0.2, 0.5, 0.6, 0.5), WIDE, [250, 100000], [100 / 3, 50.05005], '0.7111 / 0.0010'],
    ['at 0.999 or more the position is 0', sel(0.0005, 0, 0.9995, 1), WIDE, [100.1001, 100], [0, 0], '1.7760 / 1.0000'],
  ])('%s', (_, s, aspect, size, position, ratio) => {
    const p = previewStyle(s, aspect);
    numbers(p.backgroundSize).forEach((v, k) => expect(v).toBeCloseTo(size[k], 3));
    numbers(p.backgroundPosition).forEach((v, k) => expect(v).toBeCloseTo(position[k], 3));
    expect(p.backgroundSize).toMatch(/^\S+% \S+%$/);
    expect(p.backgroundPosition).toMatch(/^\S+% \S+%$/);
    expect(p.aspectRatio).toBe(ratio);
  });
});

describe('cssUrl', () => {
  it.each([
    ['https://img.test/a.jpg?x=1&t=5', 'url("https://img.test/a.jpg?x=1&t=5")'],
    ['data:image/png;base64,AAAA', 'url("data:image/png;base64,AAAA")'],
    ['https://x.test/a") , url("https://evil.test/', 'url("https://x.test/a\\22 ) , url(\\22 https://evil.test/")'],
    ['https://x.test/a\\"b', 'url("https://x.test/a\\5c \\22 b")'],
    ['https://x.test/a\nb\rc\fd', 'url("https://x.test/a\\a b\\d c\\c d")'],
  ])('%s', (address, css) => {
    expect(cssUrl(address)).toBe(css);
  });
});
