import { useState } from 'react';
import { useAppContext } from '../app/context';
import { useAction } from '../app/useAction';
import {
  cropToSelection, isSelectionTooSmall, isValidCrop, REF_HEIGHT, REF_WIDTH, selectionToCrop, type Selection,
} from '../crop/geometry';
import { isCmdError, pageApi } from '../host/pageApi';
import type { ChannelHit, Crop, LiveInfo } from '../host/types';
import { T } from '../texts';
import { MessageLine, type PageMessage } from '../ui/elements';
import { CropActions, CropHead } from './CropControls';
import { CropPicture } from './CropPicture';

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
  const { dispatch, fail, confirm } = useAppContext();
  const [aspect, setAspect] = useState(REF_WIDTH / REF_HEIGHT);
  const [editing, setEditing] = useState(false);
  const [selection, setSelection] = useState<Selection | null>(null);
  const cropAction = useAction(fail);
  const { busy, setMessage } = cropAction;
  const channelId = hit.channelId;
  const live = liveInfo?.live === true;

  /** Stores the crop (a failure goes to the caller) and, when asked, applies it to the sources in OBS. */
  const rememberCrop = async (crop: Crop, applyNow: boolean): Promise<string | null> => {
    dispatch({ type: 'cropsChanged', crops: await pageApi.cropPut(channelId, crop) });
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
    setMessage(null);
    if (!src) {
      setMessage({ kind: 'error', text: T.crop.onlyLive });
      return;
    }
    setSelection(savedCrop ? cropToSelection(savedCrop, aspect) : null);
    onNewStill();
    setEditing(true);
  };

  const save = () => {
    if (!selection || isSelectionTooSmall(selection)) return setMessage({ kind: 'error', text: T.crop.drawFirst });
    const crop = selectionToCrop(selection, aspect);
    if (!isValidCrop(crop)) return setMessage({ kind: 'error', text: T.crop.tooSmall });
    // On a failure drawing mode stays on with the selection kept, so the user can try again.
    void cropAction.run(
      async () => {
        const text = await rememberCrop(crop, true);
        setEditing(false);
        return { kind: 'ok', text: text ?? '' };
      },
      { pending: { kind: 'muted', text: T.crop.saving } },
    );
  };

  const readFromObs = () =>
    cropAction.run(
      async () => {
        const r = await pageApi.obsReadCrop(channelId);
        if (!r.found) return { kind: 'error', text: T.crop.readNotFound(String(r.scene)) };
        if (!r.crop) return { kind: 'error', text: T.crop.readUncut };
        // Already cut in OBS: stored, not applied again.
        await rememberCrop(r.crop, false);
        return { kind: 'ok', text: T.crop.readDone };
      },
      { pending: { kind: 'muted', text: T.crop.reading } },
    );

  const forget = async () => {
    const yes = await confirm({
      title: T.crop.forgetTitle,
      message: T.crop.forgetMessage(hit.channelName),
      confirmText: T.crop.forgetConfirm,
      danger: true,
    });
    if (!yes) return;
    await cropAction.run(async () => {
      dispatch({ type: 'cropsChanged', crops: await pageApi.cropDelete(channelId) });
      setSelection(null);
      return { kind: 'muted', text: T.crop.forgotten };
    });
  };

  return (
    <section className="crop-section">
      <CropHead saved={savedCrop !== null} live={live} onNewStill={onNewStill} />
      <CropPicture
        loading={liveLoading && !liveInfo}
        src={src}
        notice={notice}
        saved={savedCrop}
        editing={editing}
        selection={selection}
        onSelection={setSelection}
        aspect={aspect}
        onAspect={setAspect}
      />
      {notice && src && <MessageLine msg={notice} />}
      <CropActions
        editing={editing}
        busy={busy}
        live={live}
        saved={savedCrop !== null}
        drawn={selection !== null}
        onSave={save}
        onCancel={() => setEditing(false)}
        onDraw={startDrawing}
        onRead={() => void readFromObs()}
        onForget={() => void forget()}
      />
      <MessageLine msg={cropAction.message} />
    </section>
  );
}
