import { useRef, useState, type PointerEvent } from 'react';
import type { Crop } from '../host/types';
import { T } from '../texts';
import {
  cropToSelection, cssUrl, normalizeSelection, previewStyle, selectionBoxStyle, type Selection,
} from './geometry';

/** The still image's greatest height on screen; the frame's width follows a taller picture. */
export const STILL_MAX_HEIGHT = 460;
/** The preview box's greatest height; its width follows a taller area so it keeps the area's shape. */
export const PREVIEW_MAX_HEIGHT = 260;
/** A drag shorter than this fraction of the image either way draws nothing. */
const MIN_DRAWN = 0.005;

type Props = {
  src: string;
  saved: Crop | null;
  editing: boolean;
  rect: Selection | null;
  onRect: (rect: Selection) => void;
  aspect: number;
  onAspect: (aspect: number) => void;
};

type Point = { x: number; y: number };

/** Where the pointer is, in fractions of the image element's box; outside points go to the nearest edge. */
export function pointIn(box: { left: number; top: number; width: number; height: number } | null, clientX: number, clientY: number): Point {
  if (!box || !(box.width > 0) || !(box.height > 0)) return { x: 0, y: 0 };
  const clamp = (v: number) => Math.min(1, Math.max(0, v));
  return { x: clamp((clientX - box.left) / box.width), y: clamp((clientY - box.top) / box.height) };
}

/**
 * The still image with the saved or drawn area and a preview of what OBS will show. The detail owns
 * drawing mode, the selection and the aspect; the editor only reports them.
 */
export function CropEditor({ src, saved, editing, rect, onRect, aspect, onAspect }: Props) {
  const [loaded, setLoaded] = useState(false);
  // Failure belongs to one address: a new address (a fresh still) is tried again.
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const dragStart = useRef<Point | null>(null);
  const image = useRef<HTMLImageElement>(null);

  const point = (e: PointerEvent) => pointIn(image.current?.getBoundingClientRect() ?? null, e.clientX, e.clientY);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (!editing || !loaded) return;
    e.preventDefault();
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Without capture the drag still works while the pointer stays over the frame.
    }
    const p = point(e);
    dragStart.current = p;
    onRect({ x0: p.x, y0: p.y, x1: p.x, y1: p.y });
  };

  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const start = dragStart.current;
    if (!start) return;
    const p = point(e);
    onRect({ x0: start.x, y0: start.y, x1: p.x, y1: p.y });
  };

  const endDrag = () => {
    dragStart.current = null;
  };

  if (failedSrc === src) {
    return (
      <div className="thumb-empty">
        <p className="msg msg-error">{T.crop.stillFailed}</p>
      </div>
    );
  }

  const shown = editing ? rect : saved ? cropToSelection(saved, aspect) : null;
  const drawn =
    loaded && shown !== null && Math.abs(shown.x1 - shown.x0) > MIN_DRAWN && Math.abs(shown.y1 - shown.y0) > MIN_DRAWN
      ? shown
      : null;
  const box = drawn && selectionBoxStyle(drawn);
  const preview = drawn && previewStyle(normalizeSelection(drawn), aspect);

  return (
    <div className="crop-wrap">
      <div
        className={editing ? 'thumb editing' : 'thumb'}
        // Element and picture keep one box: at the height limit the frame narrows to the picture,
        // so a fraction of the element is always the same fraction of the picture under the pointer.
        style={{ maxWidth: `${STILL_MAX_HEIGHT * aspect}px` }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <img
          ref={image}
          src={src}
          alt={T.crop.stillAlt}
          draggable={false}
          referrerPolicy="no-referrer"
          onLoad={(e) => {
            const { naturalWidth, naturalHeight } = e.currentTarget;
            if (naturalWidth > 0 && naturalHeight > 0) onAspect(naturalWidth / naturalHeight);
            setLoaded(true);
          }}
          onError={() => {
            setLoaded(false);
            setFailedSrc(src);
          }}
        />
        {box && (
          <>
            <div className="shade" style={box} />
            <div className={editing ? 'sel sel-editing' : 'sel'} style={box} />
          </>
        )}
        {editing && !drawn && <div className="thumb-hint">{T.crop.hint}</div>}
      </div>
      {preview ? (
        <figure className="crop-preview">
          <div
            className="crop-preview-box"
            style={{
              backgroundImage: cssUrl(src),
              ...preview,
              maxWidth: `${PREVIEW_MAX_HEIGHT * previewRatio(preview.aspectRatio)}px`,
            }}
          />
          <figcaption className="muted small">{T.crop.previewCaption}</figcaption>
        </figure>
      ) : (
        // While drawing, the preview's place stays taken so the picture does not move under the pointer.
        editing && <figure className="crop-preview crop-preview-reserved" aria-hidden="true" />
      )}
    </div>
  );
}

/** Width over height of an "a / b" aspect ratio. */
function previewRatio(ratio: string): number {
  const [w, h] = ratio.split('/').map(Number);
  return w / h;
}
