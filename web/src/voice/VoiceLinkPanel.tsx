import { useState } from 'react';
import { useAppContext } from '../app/context';
import { useAction } from '../app/useAction';
import { pageApi } from '../host/pageApi';
import type { ChannelHit } from '../host/types';
import { T } from '../texts';
import { Badge, MessageLine, Spinner } from '../ui/elements';
import { MicIcon } from '../ui/icons';
import { canSave, candidatesOf, linkOptions, lookupMessage, nameToSend, panelHint, selectedUserId } from './voiceLink';

/** Which person in the Discord voice channel is this channel's guest. */
export function VoiceLinkPanel({ hit }: { hit: ChannelHit }) {
  const { me, voice, voiceLinks, dispatch, fail, go } = useAppContext();
  const [chosenUserId, setChosenUserId] = useState('');
  const panel = useAction(fail);
  const busy = panel.busy;
  const savedLink = voiceLinks[hit.channelId] ?? null;
  const candidates = candidatesOf(voice);
  const selected = selectedUserId(chosenUserId, savedLink, candidates);

  const load = () =>
    panel.run(
      async () => {
        const answer = await pageApi.voice('where');
        dispatch({ type: 'voiceAnswered', voice: answer });
        return lookupMessage(answer);
      },
      { pending: null },
    );

  const save = () =>
    panel.run(async () => {
      const links = await pageApi.voiceLinkPut(hit.channelId, selected, nameToSend(selected, candidates, savedLink));
      dispatch({ type: 'voiceLinksChanged', voiceLinks: links });
      setChosenUserId('');
      return { kind: 'ok', text: T.voicePanel.saved };
    });

  const remove = () =>
    panel.run(async () => {
      dispatch({ type: 'voiceLinksChanged', voiceLinks: await pageApi.voiceLinkDelete(hit.channelId) });
      setChosenUserId('');
      return { kind: 'muted', text: T.voicePanel.removed };
    });

  return (
    <section className="voice-section">
      <div className="section-head">
        <h3>
          <MicIcon />
          {T.voicePanel.heading}
        </h3>
        {savedLink ? (
          <Badge kind="ok">{savedLink.name ?? T.voicePanel.savedUnnamed}</Badge>
        ) : (
          <Badge kind="muted">{T.voicePanel.unset}</Badge>
        )}
      </div>
      {me.discord ? (
        <>
          <div className="actions">
            <select
              aria-label={T.voicePanel.label}
              value={selected}
              disabled={busy}
              onChange={(e) => setChosenUserId(e.target.value)}
            >
              {linkOptions(candidates, savedLink).map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
            <button type="button" className="btn" disabled={busy} onClick={() => void load()}>
              {busy && <Spinner small />}
              {voice?.status === 'ok' ? T.voicePanel.reload : T.voicePanel.load}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy || !canSave(selected, savedLink)}
              onClick={() => void save()}
            >
              {T.voicePanel.save}
            </button>
            {savedLink && (
              <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => void remove()}>
                {T.voicePanel.remove}
              </button>
            )}
          </div>
          <p className="muted small">{panelHint(savedLink, candidates)}</p>
        </>
      ) : (
        <p className="muted small">
          {T.voicePanel.unlinkedHint}{' '}
          <button type="button" className="link" onClick={() => go('discord')}>
            {T.voicePanel.linkDiscord}
          </button>
        </p>
      )}
      <MessageLine msg={panel.message} />
    </section>
  );
}
