import { useState } from 'react';
import { useAppContext, useObs } from '../app/context';
import { useAction } from '../app/useAction';
import { useOnce } from '../app/useOnce';
import { isCmdError, pageApi } from '../host/pageApi';
import type { ChannelHit, LiveInfo, Quality } from '../host/types';
import { T } from '../texts';
import { MessageLine, Spinner } from '../ui/elements';
import { CopyIcon, PlusIcon } from '../ui/icons';
import { VoiceLinkPanel } from '../voice/VoiceLinkPanel';
import { copyWhenReady } from './clipboard';
import { CropSection } from './CropSection';
import { DetailHead } from './DetailHead';
import { ObsWarning } from './ObsWarning';
import { QualitySelect } from './QualitySelect';
import { isHardBlocked, liveNotice, stillSrc } from './liveState';

/** One chosen channel: its live state and still image, putting it into OBS, its play URL and its character area. */
export function ChannelDetail({ hit }: { hit: ChannelHit }) {
  const { me, crops, prefs, dispatch, fail } = useAppContext();
  const { refreshObs } = useObs();
  const [liveInfo, setLiveInfo] = useState<LiveInfo | null>(null);
  const [liveError, setLiveError] = useState<string | null>(null);
  const [liveLoading, setLiveLoading] = useState(true);
  const [quality, setQuality] = useState<Quality>(prefs.quality);
  const [sound, setSound] = useState(prefs.sound);
  const adding = useAction(fail);
  const copying = useAction(fail);
  const [stillStamp, setStillStamp] = useState(() => Date.now());

  const savedCrop = crops[hit.channelId] ?? null;
  const notice = liveNotice(liveInfo, liveError);
  const src = stillSrc(liveInfo, stillStamp);

  // The live information is read once per detail; fresh stills come only through the stamp.
  useOnce(() => {
    void (async () => {
      try {
        const info = await pageApi.live(hit.channelId);
        setLiveInfo(info);
        setStillStamp(Date.now());
      } catch (rejection) {
        setLiveError(fail(rejection));
      }
      setLiveLoading(false);
    })();
  });

  const add = () =>
    adding.run(
      async () => {
        const r = await pageApi.obsAdd(hit.channelId, hit.channelName, quality, sound, savedCrop);
        dispatch({ type: 'prefsUsed', prefs: { quality, sound } });
        refreshObs();
        const text = r.cropped ? T.detail.addedCropped : T.detail.added;
        return { kind: 'ok', text: text(String(r.scene), r.slot, String(r.inputName)) };
      },
      {
        pending: { kind: 'muted', text: T.detail.adding },
        onError: (rejection) => {
          if (isCmdError(rejection) && rejection.code === 'obs-setup') {
            // No text: the refreshed status shows the warning line with its way to the settings.
            refreshObs();
            return null;
          }
          return undefined;
        },
      },
    );

  const copy = () =>
    copying.run(async () => {
      await copyWhenReady(pageApi.playUrl(hit.channelId, quality, sound));
      return { kind: 'ok', text: T.detail.copied };
    });

  return (
    <div className="detail">
      <DetailHead hit={hit} liveInfo={liveInfo} />

      <div className="add-bar">
        <QualitySelect value={quality} onChange={setQuality} />
        <label className="toggle">
          <input type="checkbox" checked={sound} onChange={(e) => setSound(e.target.checked)} />
          <span className="toggle-track" />
          {T.detail.sound}
        </label>
        <span className="grow" />
        <button type="button" className="btn btn-ghost" title={T.detail.copyTip} onClick={() => void copy()}>
          <CopyIcon />
          {T.detail.copy}
        </button>
        <button
          type="button"
          className="btn btn-primary btn-big"
          disabled={adding.busy || isHardBlocked(liveInfo)}
          onClick={() => void add()}
        >
          {adding.busy ? <Spinner small /> : <PlusIcon />}
          {T.detail.add}
        </button>
      </div>

      <ObsWarning />
      <MessageLine msg={adding.message} />
      <MessageLine msg={copying.message} />
      {sound && <p className="muted small">{T.detail.soundNote}</p>}

      <CropSection
        hit={hit}
        savedCrop={savedCrop}
        liveInfo={liveInfo}
        liveLoading={liveLoading}
        notice={notice}
        src={src}
        onNewStill={() => setStillStamp(Date.now())}
      />
      {me.discordEnabled && <VoiceLinkPanel hit={hit} />}
    </div>
  );
}
