import { T } from '../texts';
import { Badge, Spinner } from '../ui/elements';
import { CropIcon, RefreshIcon } from '../ui/icons';

/** The section's heading with whether an area is remembered, and a fresh still while the channel is live. */
export function CropHead({ saved, live, onNewStill }: { saved: boolean; live: boolean; onNewStill: () => void }) {
  return (
    <div className="section-head">
      <h3>
        <CropIcon />
        {T.crop.heading}
      </h3>
      {saved ? <Badge kind="ok">{T.crop.saved}</Badge> : <Badge kind="muted">{T.crop.none}</Badge>}
      <span className="grow" />
      {live && (
        <button type="button" className="btn btn-ghost btn-small" title={T.crop.newStillTip} onClick={onNewStill}>
          <RefreshIcon />
          {T.crop.newStill}
        </button>
      )}
    </div>
  );
}

type ActionProps = {
  editing: boolean;
  busy: boolean;
  live: boolean;
  saved: boolean;
  drawn: boolean;
  onSave: () => void;
  onCancel: () => void;
  onDraw: () => void;
  onRead: () => void;
  onForget: () => void;
};

/** Save or cancel while drawing; otherwise draw, read from OBS and forget. All wait for a running call. */
export function CropActions({ editing, busy, live, saved, drawn, onSave, onCancel, onDraw, onRead, onForget }: ActionProps) {
  if (editing) {
    return (
      <div className="actions">
        <button type="button" className="btn btn-primary" disabled={busy || !drawn} onClick={onSave}>
          {busy && <Spinner small />}
          {T.crop.save}
        </button>
        <button type="button" className="btn" disabled={busy} onClick={onCancel}>
          {T.crop.cancel}
        </button>
        <span className="muted small">{T.crop.drawHelp}</span>
      </div>
    );
  }
  return (
    <div className="actions">
      <button type="button" className="btn" disabled={busy || !live} onClick={onDraw}>
        {T.crop.draw}
      </button>
      <button type="button" className="btn" title={T.crop.readTip} disabled={busy} onClick={onRead}>
        {T.crop.read}
      </button>
      {saved && (
        <button type="button" className="btn btn-ghost" disabled={busy} onClick={onForget}>
          {T.crop.forget}
        </button>
      )}
    </div>
  );
}
