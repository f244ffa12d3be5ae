import { useState } from 'react';
import { useAppContext } from '../app/context';
import { CropEditor } from '../crop/CropEditor';
import {
  cropToSelection, isSelectionTooSmall, isValidCrop, REF_HEIGHT, REF_WIDTH, selectionToCrop, type Selection,
} from '../crop/geometry';
import { isCmdError, pageApi } from '../host/pageApi';
import type { ChannelHit, Crop, LiveInfo } from '../host/types';
import { T } from '../texts';
import { Badge, MessageLine, Spinner, type PageMessage } from '../ui/elements';
import { CropIcon, RefreshIcon } from '../ui/icons';

type Props = {
  hit: ChannelHit;
  savedCrop: Crop | null;
  liveInfo: LiveInfo | null;
  liveLoading: boolean;
  notice: PageMessage;
  src: string | null;
  onNewStill: () => void;
};

/** The character area of one channel: drawn on the still, read back from OBS, applied at once, or forgotten. */
export function CropSection({ hit, savedCrop, liveInfo, liveLoading, notice, src, onNewStill }: Props) {
  const { setCrops, fail, confirm } = useAppContext();
  const [aspect, setAspect] = useState(REF_WIDTH / REF_HEIGHT);
  const [editing, setEditing] = useState(false);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [cropBusy, setCropBusy] = useState(false);
  const [cropMessage, setCropMessage] = useState<PageMessage>(null);
  const channelId = hit.channelId;
  const live = liveInfo?.live === true;

  /** Stores the crop (a failure goes to the caller) and, when asked, applies it to the sources in OBS. */
  const rememberCrop = async (crop: Crop, applyNow: boolean): Promise<string | null> => {
    setCrops(await pageApi.cropPut(channelId, crop));
    if (!applyNow) return null;
    try {
      const r = await pageApi.obsApplyCrop(channelId, crop);
      const scene = String(r.scene);
      return r.count === 0 ? T.crop.appliedNone(scene) : T.crop.applied(scene, r.count);
    } catch (rejection) {
      if (isCmdError(rejection) && rejection.code === 'obs-setup') return T.crop.rememberedNoObs;
      return T.crop.rememberedNotApplied(fail(rejection));
    }
  };

  const startDrawing = () => {
    setCropMessage(null);
    if (!src) {
      setCropMessage({ kind: 'error', text: T.crop.onlyLive });
      return;
    }
    setSelection(savedCrop ? cropToSelection(savedCrop, aspect) : null);
    onNewStill();
    setEditing(true);
  };

  const save = async () => {
    if (!selection || isSelectionTooSmall(selection)) {
      setCropMessage({ kind: 'error', text: T.crop.drawFirst });
      return;
    }
    const crop = selectionToCrop(selection, aspect);
    if (!isValidCrop(crop)) {
      setCropMessage({ kind: 'error', text: T.crop.tooSmall });
      return;
    }
    setCropBusy(true);
    setCropMessage({ kind: 'muted', text: T.crop.saving });
    try {
      const text = await rememberCrop(crop, true);
      setCropMessage({ kind: 'ok', text: text ?? '' });
      setEditing(false);
    } catch (rejection) {
      // Drawing mode stays on with the selection kept, so the user can try again.
      setCropMessage({ kind: 'error', text: fail(rejection) });
    }
    setCropBusy(false);
  };

  const readFromObs = async () => {
    setCropBusy(true);
    setCropMessage({ kind: 'muted', text: T.crop.reading });
    try {
      const r = await pageApi.obsReadCrop(channelId);
      if (r.found && r.crop) {
        // Already cut in OBS: stored, not applied again.
        await rememberCrop(r.crop, false);
        setCropMessage({ kind: 'ok', text: T.crop.readDone });
      } else if (r.found) {
        setCropMessage({ kind: 'error', text: T.crop.readUncut });
      } else {
        setCropMessage({ kind: 'error', text: T.crop.readNotFound(String(r.scene)) });
      }
    } catch (rejection) {
      setCropMessage({ kind: 'error', text: fail(rejection) });
    }
    setCropBusy(false);
  };

  const forget = async () => {
    const yes = await confirm({
      title: T.crop.forgetTitle,
      message: T.crop.forgetMessage(hit.channelName),
      confirmText: T.crop.forgetConfirm,
      danger: true,
    });
    if (!yes) return;
    setCropBusy(true);
    try {
      setCrops(await pageApi.cropDelete(channelId));
      setSelection(null);
      setCropMessage({ kind: 'muted', text: T.crop.forgotten });
    } catch (rejection) {
      setCropMessage({ kind: 'error', text: fail(rejection) });
    }
    setCropBusy(false);
  };

  let picture;
  if (liveLoading && !liveInfo) {
    picture = (
      <div className="thumb-empty">
        <Spinner />
      </div>
    );
  } else if (src) {
    picture = (
      <CropEditor
        src={src}
        saved={savedCrop}
        editing={editing}
        rect={selection}
        onRect={setSelection}
        aspect={aspect}
        onAspect={setAspect}
      />
    );
  } else {
    picture = (
      <div className="thumb-empty">
        <MessageLine msg={notice ?? { kind: 'muted', text: T.crop.noStill }} />
      </div>
    );
  }

  return (
    <section className="crop-section">
      <div className="section-head">
        <h3>
          <CropIcon />
          {T.crop.heading}
        </h3>
        {savedCrop ? <Badge kind="ok">{T.crop.saved}</Badge> : <Badge kind="muted">{T.crop.none}</Badge>}
        <span className="grow" />
        {live && (
          <button type="button" className="btn btn-ghost btn-small" title={T.crop.newStillTip} onClick={onNewStill}>
            <RefreshIcon />
            {T.crop.newStill}
          </button>
        )}
      </div>
      {picture}
      {notice && src && <MessageLine msg={notice} />}
      <div className="actions">
        {editing ? (
          <>
            <button type="button" className="btn btn-primary" disabled={cropBusy || !selection} onClick={() => void save()}>
              {cropBusy && <Spinner small />}
              {T.crop.save}
            </button>
            <button type="button" className="btn" disabled={cropBusy} onClick={() => setEditing(false)}>
              {T.crop.cancel}
            </button>
            <span className="muted small">{T.crop.drawHelp}</span>
          </>
        ) : (
          <>
            <button type="button" className="btn" disabled={cropBusy || !live} onClick={startDrawing}>
              {T.crop.draw}
            </button>
            <button type="button" className="btn" title={T.crop.readTip} disabled={cropBusy} onClick={() => void readFromObs()}>
              {T.crop.read}
            </button>
            {savedCrop && (
              <button type="button" className="btn btn-ghost" disabled={cropBusy} onClick={() => void forget()}>
                {T.crop.forget}
              </button>
            )}
          </>
        )}
      </div>
      <MessageLine msg={cropMessage} />
    </section>
  );
}
