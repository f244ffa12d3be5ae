import { useAppContext } from '../app/context';
import { useAction } from '../app/useAction';
import { pageApi } from '../host/pageApi';
import type { VoiceOp, VoiceWhere } from '../host/types';
import { T } from '../texts';
import { Avatar } from '../ui/Avatar';
import { Badge, Card, MessageLine, Spinner, type PageMessage } from '../ui/elements';
import { RefreshIcon } from '../ui/icons';

const DONE: Record<VoiceOp, PageMessage> = {
  where: null,
  join: { kind: 'ok', text: T.discord.joined },
  leave: { kind: 'muted', text: T.discord.left },
};

/** Card 3: the voice channel the user sits in, its members, and the bot called in or sent out. */
export function VoiceCard() {
  const { me, voice, dispatch, fail } = useAppContext();
  const calls = useAction(fail);
  const busy = calls.busy;

  const call = (op: VoiceOp) =>
    calls.run(
      async () => {
        dispatch({ type: 'voiceAnswered', voice: await pageApi.voice(op) });
        return DONE[op];
      },
      { pending: null },
    );

  const actions = me.discord && (
    <button type="button" className="btn" disabled={busy} onClick={() => void call('where')}>
      {busy ? <Spinner small /> : <RefreshIcon />}
      {T.discord.where}
    </button>
  );

  return (
    <Card title={T.discord.voiceCard} actions={actions}>
      {!me.discord ? (
        <p className="muted small">{T.discord.linkFirst}</p>
      ) : !voice ? (
        <p className="muted small">{T.discord.noLookup}</p>
      ) : (
        <VoiceState voice={voice} busy={busy} onBot={(op) => void call(op)} />
      )}
      <MessageLine msg={calls.message} />
    </Card>
  );
}

function VoiceState({ voice, busy, onBot }: { voice: VoiceWhere; busy: boolean; onBot: (op: VoiceOp) => void }) {
  if (voice.status === 'not-in-voice') return <p className="msg msg-error">{T.discord.notInVoice}</p>;
  if (voice.status === 'bot-offline') return <p className="msg msg-error">{T.discord.botOffline}</p>;
  if (voice.status !== 'ok') return <p className="msg msg-error">{String(voice.message)}</p>;
  return (
    <>
      <div className="actions">
        <strong>
          {voice.guild.name}
          {T.discord.channelSeparator}
          {voice.channel.name}
        </strong>
        {voice.botInChannel ? <Badge kind="ok">{T.discord.botIn}</Badge> : <Badge kind="muted">{T.discord.botOut}</Badge>}
        <span className="grow" />
        {voice.botInChannel ? (
          <button type="button" className="btn" disabled={busy} onClick={() => onBot('leave')}>
            {T.discord.leave}
          </button>
        ) : (
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => onBot('join')}>
            {T.discord.join}
          </button>
        )}
      </div>
      <div className="member-grid">
        {voice.members.map((m) => (
          <div key={m.id} className="member-chip">
            <Avatar url={m.avatar} name={m.name} size={28} />
            <span className="ellipsis">{m.name}</span>
            {m.bot && <Badge kind="muted">{T.discord.bot}</Badge>}
          </div>
        ))}
      </div>
    </>
  );
}
