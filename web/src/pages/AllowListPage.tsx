import { useCallback, useState } from 'react';
import { MemberRow } from '../admin/MemberRow';
import { useAppContext } from '../app/context';
import { useAction } from '../app/useAction';
import { useOnce } from '../app/useOnce';
import { pageApi } from '../host/pageApi';
import type { ChannelHit, Member } from '../host/types';
import { ChannelRow } from '../search/ChannelRow';
import { SearchForm } from '../search/SearchForm';
import { T } from '../texts';
import { Badge, Card, MessageLine, Spinner, type PageMessage } from '../ui/elements';

/** The allow list: who may sign in and when they last did, and channels found by search to allow. */
export function AllowListPage() {
  const { fail, confirm } = useAppContext();
  const [allowedMembers, setAllowedMembers] = useState<Member[] | null>(null);
  const [foundChannels, setFoundChannels] = useState<ChannelHit[] | null>(null);
  // Busy flags are kept per channel, so a call that ends never frees the button of another one running.
  const list = useAction(fail);
  const adding = useAction(fail);
  const setAddMessage = adding.setMessage;
  const allowedIds = new Set(allowedMembers?.map((m) => m.channelId));

  // Each visit reads the list once; a failure stays until the next visit.
  useOnce(() => {
    void list.run(async () => {
      setAllowedMembers(await pageApi.adminMembers());
      return null;
    });
  });

  const onResults = useCallback(
    (results: ChannelHit[] | null, message: PageMessage) => {
      setAddMessage(message);
      if (results !== null) setFoundChannels(results);
    },
    [setAddMessage],
  );

  const allow = (hit: ChannelHit) =>
    adding.run(
      async () => {
        setAllowedMembers(await pageApi.adminAdd(hit.channelId));
        return { kind: 'ok', text: T.allowList.added(hit.channelName) };
      },
      { key: hit.channelId },
    );

  const remove = async (member: Member) => {
    const yes = await confirm({
      title: T.allowList.removeTitle,
      message: T.allowList.removeMessage(member.channelName),
      confirmText: T.allowList.remove,
      danger: true,
    });
    if (!yes) return;
    await list.run(
      async () => {
        setAllowedMembers(await pageApi.adminRemove(member.channelId));
        return { kind: 'muted', text: T.allowList.removed(member.channelName) };
      },
      { key: member.channelId },
    );
  };

  return (
    <div className="narrow-page">
      <h1 className="page-title">{T.sidebar.navAdmin}</h1>
      <p className="muted">{T.allowList.intro}</p>
      <Card title={T.allowList.membersCard + (allowedMembers ? T.allowList.count(allowedMembers.length) : '')}>
        {allowedMembers === null && list.message === null && <Spinner />}
        <div className="rows">
          {allowedMembers?.map((member) => (
            <MemberRow
              key={member.channelId}
              member={member}
              busy={list.isBusy(member.channelId)}
              onRemove={() => void remove(member)}
            />
          ))}
        </div>
        <MessageLine msg={list.message} />
      </Card>
      <Card title={T.allowList.addCard}>
        <SearchForm placeholder={T.allowList.placeholder} onResults={onResults} />
        <MessageLine msg={adding.message} />
        <div className="rows">
          {foundChannels?.map((hit) => (
            <ChannelRow
              key={hit.channelId}
              hit={hit}
              selected={false}
              right={
                allowedIds.has(hit.channelId) ? (
                  <Badge kind="ok">{T.allowList.allowed}</Badge>
                ) : (
                  <button
                    type="button"
                    className="btn btn-primary btn-small"
                    disabled={adding.isBusy(hit.channelId)}
                    onClick={() => void allow(hit)}
                  >
                    {T.allowList.allow}
                  </button>
                )
              }
            />
          ))}
        </div>
      </Card>
    </div>
  );
}
