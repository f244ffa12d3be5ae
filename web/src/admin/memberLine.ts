import { formatDateTime } from '../format';
import type { Member } from '../host/types';
import { T } from '../texts';

/** The line under a member's name: the last sign-in, or that there was none yet (null or 0). */
export function memberLine(member: Pick<Member, 'lastLoginAt'>): string {
  const at = member.lastLoginAt;
  return at ? T.allowList.lastLogin(formatDateTime(at)) : T.allowList.neverSignedIn;
}
