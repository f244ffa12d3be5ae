import type { ReactNode } from 'react';
import { formatCount } from '../format';
import type { ChannelHit } from '../host/types';
import { T } from '../texts';
import { Avatar } from '../ui/Avatar';
import { Badge, VerifiedMark } from '../ui/elements';

type Props = { hit: ChannelHit; selected: boolean; onClick?: () => void; right?: ReactNode };

/** One channel of a list: a choosable button with onClick, else a plain row. */
export function ChannelRow({ hit, selected, onClick, right }: Props) {
  const content = (
    <>
      <Avatar url={hit.imageUrl} name={hit.channelName} />
      <span className="row-main">
        <span className="row-title">
          <span className="ellipsis">{hit.channelName}</span>
          {hit.verified && <VerifiedMark />}
        </span>
        <span className="muted small">{T.search.followers(formatCount(hit.followers))}</span>
      </span>
      {hit.live ? <Badge kind="live">{T.search.live}</Badge> : <Badge kind="muted">{T.search.off}</Badge>}
      {right}
    </>
  );
  if (!onClick) return <div className="row">{content}</div>;
  return (
    <button type="button" className={selected ? 'row row-button selected' : 'row row-button'} aria-pressed={selected} onClick={onClick}>
      {content}
    </button>
  );
}
