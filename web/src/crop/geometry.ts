// Conversions between an area drawn on a still image and a crop in units of the 1920 x 1080 picture
// that every play source is created at in OBS. The core applies and reads crops in the same units.
import type { Crop } from '../host/types';

export const REF_WIDTH = 1920;
export const REF_HEIGHT = 1080;
/** Reference units that must remain across and down; the core reads crops back with the same minimum. */
export const MIN_REMAINING = 16;

/** An area of the still image in fractions of its width and height; either corner may come first. */
export type Selection = { x0: number; y0: number; x1: number; y1: number };

/** Where the still image sits inside the reference picture, in reference units. */
export type StillFrame = { x: number; y: number; w: number; h: number };

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The still image fitted whole into the reference picture and centred, as the play page shows it. */
export function stillFrame(aspect: number): StillFrame {
  const a = aspect > 0 && Number.isFinite(aspect) ? aspect : REF_WIDTH / REF_HEIGHT;
  const w = Math.min(REF_WIDTH, REF_HEIGHT * a);
  const h = Math.min(REF_HEIGHT, REF_WIDTH / a);
  return { x: (REF_WIDTH - w) / 2, y: (REF_HEIGHT - h) / 2, w, h };
}

export function normalizeSelection(s: Selection): Selection {
  return {
    x0: clamp01(Math.min(s.x0, s.x1)),
    y0: clamp01(Math.min(s.y0, s.y1)),
    x1: clamp01(Math.max(s.x0, s.x1)),
    y1: clamp01(Math.max(s.y0, s.y1)),
  };
}

// Nearest whole unit, halves up; "+ 0" turns a -0 from a rounding of a tiny negative into 0.
const units = (v: number) => Math.round(v) + 0;

export function selectionToCrop(selection: Selection, aspect: number): Crop {
  const f = stillFrame(aspect);
  const n = normalizeSelection(selection);
  return {
    left: units(f.x + n.x0 * f.w),
    top: units(f.y + n.y0 * f.h),
    right: units(REF_WIDTH - (f.x + n.x1 * f.w)),
    bottom: units(REF_HEIGHT - (f.y + n.y1 * f.h)),
  };
}

/** A crop edge inside the bands around a letterboxed or pillarboxed image maps to the image's edge. */
export function cropToSelection(crop: Crop, aspect: number): Selection {
  const f = stillFrame(aspect);
  return {
    x0: clamp01((crop.left - f.x) / f.w),
    y0: clamp01((crop.top - f.y) / f.h),
    x1: clamp01((REF_WIDTH - crop.right - f.x) / f.w),
    y1: clamp01((REF_HEIGHT - crop.bottom - f.y) / f.h),
  };
}

const wholeUnits = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 0;

/** Whole, non-negative sides that leave at least 16 units in each direction. */
export function isValidCrop(value: unknown): value is Crop {
  if (typeof value !== 'object' || value === null) return false;
  const { left, top, right, bottom } = value as Record<string, unknown>;
  if (![left, top, right, bottom].every(wholeUnits)) return false;
  const c = value as Crop;
  return REF_WIDTH - c.left - c.right >= MIN_REMAINING && REF_HEIGHT - c.top - c.bottom >= MIN_REMAINING;
}

/** Less than 2 percent of the image across or down: a click or a slip rather than a drawn area. */
export function isSelectionTooSmall(selection: Selection): boolean {
  const n = normalizeSelection(selection);
  return n.x1 - n.x0 < 0.02 || n.y1 - n.y0 < 0.02;
}

export type BoxStyle = { left: string; top: string; width: string; height: string };

/** The area's box over the still image, in percent of the image's frame. */
export function selectionBoxStyle(selection: Selection): BoxStyle {
  const n = normalizeSelection(selection);
  return {
    left: `${100 * n.x0}%`,
    top: `${100 * n.y0}%`,
    width: `${100 * (n.x1 - n.x0)}%`,
    height: `${100 * (n.y1 - n.y0)}%`,
  };
}

export type PreviewStyle = { backgroundSize: string; backgroundPosition: string; aspectRatio: string };

/**
 * The whole still image as the preview box's background, scaled so the selected part fills the box
 * and placed so the selection's top-left corner meets the box's; the box takes the part's shape.
 */
export function previewStyle(selection: Selection, aspect: number): PreviewStyle {
  const n = normalizeSelection(selection);
  const r = Math.max(n.x1 - n.x0, 0.001);
  const i = Math.max(n.y1 - n.y0, 0.001);
  const px = r >= 0.999 ? 0 : (n.x0 / (1 - r)) * 100;
  const py = i >= 0.999 ? 0 : (n.y0 / (1 - i)) * 100;
  return {
    backgroundSize: `${100 / r}% ${100 / i}%`,
    backgroundPosition: `${px}% ${py}%`,
    aspectRatio: `${(r * aspect).toFixed(4)} / ${i.toFixed(4)}`,
  };
}

/** A CSS url() for an address that goes into a style: quoted, with quote, backslash and line breaks escaped. */
export function cssUrl(address: string): string {
  return `url("${address.replace(/["\\\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}")`;
}
