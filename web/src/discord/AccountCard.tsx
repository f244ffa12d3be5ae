import { useAppContext } from '../app/context';
import { useAction } from '../app/useAction';
import { isCmdError, pageApi } from '../host/pageApi';
import { T } from '../texts';
import { Badge, Card, MessageLine, Spinner } from '../ui/elements';

const UNLINK = 'unlink';

/** Card 1: the Discord account, linked through the browser's consent, or unlinked after a danger confirmation. */
export function AccountCard() {
  const { me, dispatch, fail, confirm } = useAppContext();
  const account = useAction(fail);

  const link = () =>
    account.run(
      async () => {
        const linked = await pageApi.discordLink();
        dispatch({ type: 'discordLinked', account: linked });
        return { kind: 'ok', text: T.discord.linkedAs(String(linked.name)) };
      },
      {
        pending: null,
        // A cancelled wait is no error: the core's own words stand muted.
        onError: (rejection) =>
          isCmdError(rejection) && rejection.code === 'cancelled'
            ? { kind: 'muted', text: String(rejection.message) }
            : undefined,
      },
    );

  const unlink = async () => {
    const yes = await confirm({
      title: T.discord.unlinkTitle,
      message: T.discord.unlinkMessage,
      confirmText: T.discord.unlink,
      danger: true,
    });
    if (!yes) return;
    await account.run(
      async () => {
        await pageApi.discordUnlink();
        dispatch({ type: 'discordUnlinked' });
        return { kind: 'muted', text: T.discord.unlinked };
      },
      { key: UNLINK },
    );
  };

  let row;
  if (me.discord) {
    row = (
      <>
        <Badge kind="ok">{T.discord.linked}</Badge>
        <strong>{me.discord.name}</strong>
        <span className="grow" />
        <button type="button" className="btn btn-ghost" disabled={account.isBusy(UNLINK)} onClick={() => void unlink()}>
          {T.discord.unlink}
        </button>
      </>
    );
  } else if (account.busy) {
    row = (
      <>
        <Spinner small />
        <span>{T.discord.linkWaiting}</span>
        <button type="button" className="btn" onClick={() => void pageApi.cancelWait().catch(() => {})}>
          {T.discord.cancel}
        </button>
      </>
    );
  } else {
    row = (
      <>
        <button type="button" className="btn btn-primary" onClick={() => void link()}>
          {T.discord.link}
        </button>
        <span className="muted small">{T.discord.linkOnce}</span>
      </>
    );
  }

  return (
    <Card title={T.discord.accountCard}>
      <div className="actions">{row}</div>
      <MessageLine msg={account.message} />
    </Card>
  );
}
