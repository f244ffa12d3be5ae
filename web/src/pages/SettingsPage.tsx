import { useAppContext } from '../app/context';
import { T } from '../texts';
import { Badge, Card } from '../ui/elements';

// The account card with the logout; the OBS connection and key renewal cards join it later.
export function SettingsPage({ onLogout }: { onLogout: () => void }) {
  const { me, confirm } = useAppContext();

  const logout = async () => {
    const yes = await confirm({
      title: T.settings.logoutTitle,
      message: T.settings.logoutMessage,
      confirmText: T.settings.logout,
      danger: false,
    });
    if (yes) onLogout();
  };

  return (
    <div className="narrow-page">
      <h1 className="page-title">{T.settings.title}</h1>
      <Card title={T.settings.accountCard}>
        <div className="actions">
          <span>
            {T.settings.signedInAs}
            <strong>{me.channelName}</strong>
            {T.settings.signedInTail}
          </span>
          {me.admin && <Badge kind="admin">{T.sidebar.admin}</Badge>}
          <span className="grow" />
          <button type="button" className="btn" onClick={() => void logout()}>
            {T.settings.logout}
          </button>
        </div>
      </Card>
    </div>
  );
}
