import { useState } from 'react';
import { useAppContext } from '../app/context';
import { useOnce } from '../app/useOnce';
import { formatCount } from '../format';
import { isCmdError, pageApi } from '../host/pageApi';
import type { ChannelHit, LiveInfo, Quality } from '../host/types';
import { T } from '../texts';
import { Avatar } from '../ui/Avatar';
import { Badge, MessageLine, Spinner, VerifiedMark, type PageMessage } from '../ui/elements';
import { CopyIcon, ExternalIcon, PlusIcon } from '../ui/icons';
import { copyWhenReady } from './clipboard';
import { CropSection } from './CropSection';
import { channelPageUrl, isHardBlocked, liveNotice, stillSrc } from './liveState';

export const qualityOptions: { value: Quality; label: string }[] = [
  { value: '1080', label: '1080p' },
  { value: '720', label: '720p' },
  { value: '480', label: '480p' },
];

/** One chosen channel: its live state and still image, putting it into OBS, its play URL and its character area. */
export function ChannelDetail({ hit }: { hit: ChannelHit }) {
  const { crops, prefs, setPrefs, obs, refreshObs, fail, go } = useAppContext();
  const [liveInfo, setLiveInfo] = useState<LiveInfo | null>(null);
  const [liveError, setLiveError] = useState<string | null>(null);
  const [liveLoading, setLiveLoading] = useState(true);
  const [quality, setQuality] = useState<Quality>(prefs.quality);
  const [sound, setSound] = useState(prefs.sound);
  const [adding, setAdding] = useState(false);
  const [addMessage, setAddMessage] = useState<PageMessage>(null);
  const [copyMessage, setCopyMessage] = useState<PageMessage>(null);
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

  const add = async () => {
    setAdding(true);
    setAddMessage({ kind: 'muted', text: T.detail.adding });
    try {
      const r = await pageApi.obsAdd(hit.channelId, hit.channelName, quality, sound, savedCrop);
      setPrefs({ quality, sound });
      const text = r.cropped ? T.detail.addedCropped : T.detail.added;
      setAddMessage({ kind: 'ok', text: text(String(r.scene), r.slot, String(r.inputName)) });
      refreshObs();
    } catch (rejection) {
      if (isCmdError(rejection) && rejection.code === 'obs-setup') {
        // No text: the refreshed status shows the warning line with its way to the settings.
        setAddMessage(null);
        refreshObs();
      } else {
        setAddMessage({ kind: 'error', text: fail(rejection) });
      }
    }
    setAdding(false);
  };

  const copy = async () => {
    try {
      await copyWhenReady(pageApi.playUrl(hit.channelId, quality, sound));
      setCopyMessage({ kind: 'ok', text: T.detail.copied });
    } catch (rejection) {
      setCopyMessage({ kind: 'error', text: fail(rejection) });
    }
  };

  const openChannelPage = () => {
    pageApi.openLink(channelPageUrl(hit.channelId)).catch((rejection) => fail(rejection));
  };

  const live = liveInfo?.live === true;
  return (
    <div className="detail">
      <div className="detail-head">
        <Avatar url={hit.imageUrl} name={hit.channelName} size={52} />
        <div className="detail-title">
          <h2>
            <span className="ellipsis">{hit.channelName}</span>
            {hit.verified && <VerifiedMark />}
            {liveInfo && (live ? <Badge kind="live">{T.search.live}</Badge> : <Badge kind="muted">{T.search.off}</Badge>)}
          </h2>
          <div className="muted small ellipsis">
            {live
              ? (liveInfo.title ?? T.detail.noTitle) +
                (liveInfo.viewers !== null && liveInfo.viewers !== undefined ? T.detail.viewers(formatCount(liveInfo.viewers)) : '')
              : T.search.followers(formatCount(hit.followers))}
          </div>
        </div>
        <button type="button" className="btn btn-ghost btn-small" onClick={openChannelPage}>
          {T.detail.openChzzk}
          <ExternalIcon />
        </button>
      </div>

      <div className="add-bar">
        <label className="field-inline">
          {T.detail.quality}
          <select value={quality} onChange={(e) => setQuality(e.target.value as Quality)}>
            {qualityOptions.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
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
          disabled={adding || isHardBlocked(liveInfo)}
          onClick={() => void add()}
        >
          {adding ? <Spinner small /> : <PlusIcon />}
          {T.detail.add}
        </button>
      </div>

      {!obs.status && obs.error && (
        <p className="msg msg-warn">
          {obs.error.code === 'obs-setup' ? T.detail.obsNotSetUp : T.detail.obsNotConnected}
          <button type="button" className="link" onClick={() => go('settings')}>
            {T.detail.obsLink}
          </button>
        </p>
      )}
      <MessageLine msg={addMessage} />
      <MessageLine msg={copyMessage} />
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
    </div>
  );
}
