import { useAppContext } from '../app/context';
import { AccountCard } from '../discord/AccountCard';
import { VoiceCard } from '../discord/VoiceCard';
import { pageApi } from '../host/pageApi';
import { T } from '../texts';
import { Card, Steps } from '../ui/elements';
import { ExternalIcon } from '../ui/icons';

/** The Discord green light: the account link, the bot invite, the voice channel, and where to assign people. */
export function DiscordPage() {
  const { me, fail } = useAppContext();
  const inviteUrl = me.botInviteUrl;

  // A refused address is handed to the failure rule and not shown.
  const invite = (url: string) => {
    pageApi.openLink(url).catch((rejection) => fail(rejection));
  };

  return (
    <div className="narrow-page">
      <h1 className="page-title">{T.sidebar.navDiscord}</h1>
      <p className="muted">{T.discord.intro}</p>
      <AccountCard />
      <Card
        title={T.discord.inviteCard}
        actions={
          typeof inviteUrl === 'string' &&
          inviteUrl !== '' && (
            <button type="button" className="btn" onClick={() => invite(inviteUrl)}>
              {T.discord.invite}
              <ExternalIcon />
            </button>
          )
        }
      >
        <p className="muted small">{T.discord.inviteNote}</p>
      </Card>
      <VoiceCard />
      <Card title={T.discord.guideCard}>
        <Steps items={[...T.discord.guideSteps]} />
      </Card>
    </div>
  );
}
