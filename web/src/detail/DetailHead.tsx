import { useAppContext } from '../app/context';
import { formatCount } from '../format';
import { pageApi } from '../host/pageApi';
import type { ChannelHit, LiveInfo } from '../host/types';
import { T } from '../texts';
import { Avatar } from '../ui/Avatar';
import { Badge, VerifiedMark } from '../ui/elements';
import { ExternalIcon } from '../ui/icons';
import { channelPageUrl } from './liveState';

/** The channel's picture, name, live state and its page on CHZZK. */
export function DetailHead({ hit, liveInfo }: { hit: ChannelHit; liveInfo: LiveInfo | null }) {
  const { fail } = useAppContext();
  const live = liveInfo?.live === true;

  const openChannelPage = () => {
    pageApi.openLink(channelPageUrl(hit.channelId)).catch((rejection) => fail(rejection));
  };

  return (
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
  );
}
