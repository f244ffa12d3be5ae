import { describe, expect, it } from 'vitest';
import { pointIn } from './CropEditor';

const box = { left: 100, top: 50, width: 400, height: 200 };

describe('pointIn', () => {
  it.each<[string, typeof box | null, number, number, { x: number; y: number }]>([
    ['the top-left corner', box, 100, 50, { x: 0, y: 0 }],
    ['the middle', box, 300, 150, { x: 0.5, y: 0.5 }],
    ['the bottom-right corner', box, 500, 250, { x: 1, y: 1 }],
    ['left of and above the image is held at the edges', box, 20, -30, { x: 0, y: 0 }],
    ['right of and below the image is held at the edges', box, 900, 600, { x: 1, y: 1 }],
    ['no box', null, 300, 150, { x: 0, y: 0 }],
    ['a box without width', { ...box, width: 0 }, 300, 150, { x: 0, y: 0 }],
    ['a box without height', { ...box, height: 0 }, 300, 150, { x: 0, y: 0 }],
  ])('%s', (_, b, x, y, p) => {
    expect(pointIn(b, x, y)).toEqual(p);
  });
});
