import type { Member } from '../host/types';
import { T } from '../texts';
import { Avatar } from '../ui/Avatar';
import { Badge } from '../ui/elements';
import { memberLine } from './memberLine';

/** One allowed channel; an administrator has no way off the list here. */
export function MemberRow({ member, busy, onRemove }: { member: Member; busy: boolean; onRemove: () => void }) {
  return (
    <div className="row">
      <Avatar url={member.imageUrl} name={member.channelName} />
      <span className="row-main">
        <span className="row-title">
          <span className="ellipsis">{member.channelName}</span>
          {member.admin && <Badge kind="admin">{T.sidebar.admin}</Badge>}
        </span>
        <span className="muted small">{memberLine(member)}</span>
      </span>
      {!member.admin && (
        <button type="button" className="btn btn-danger-ghost btn-small" disabled={busy} onClick={onRemove}>
          {T.allowList.remove}
        </button>
      )}
    </div>
  );
}
