import { useState } from 'react';
import { useAppContext } from '../app/context';
import { useAction } from '../app/useAction';
import { useOnce } from '../app/useOnce';
import { pageApi } from '../host/pageApi';
import type { AppInfo } from '../host/types';
import { ObsSetupCard } from '../settings/ObsSetupCard';
import { T } from '../texts';
import { Badge, Card, MessageLine } from '../ui/elements';

/** The OBS connection, the account with its logout, the renewal of the user's key, and the version. */
export function SettingsPage({ onLogout }: { onLogout: () => void }) {
  const { me, confirm, fail } = useAppContext();
  const [versionInfo, setVersionInfo] = useState<AppInfo | null>(null);
  const rekeying = useAction(fail);

  useOnce(() => {
    pageApi.appInfo().then(setVersionInfo, () => {});
  });

  const logout = async () => {
    const yes = await confirm({
      title: T.settings.logoutTitle,
      message: T.settings.logoutMessage,
      confirmText: T.settings.logout,
      danger: false,
    });
    if (yes) onLogout();
  };

  // The earlier message stays until the new renewal ends.
  const rekey = async () => {
    const yes = await confirm({
      title: T.settings.rekeyTitle,
      message: T.settings.rekeyMessage,
      confirmText: T.settings.rekey,
      danger: true,
    });
    if (!yes) return;
    await rekeying.run(async () => {
      await pageApi.rekey();
      return { kind: 'ok', text: T.settings.rekeyDone };
    });
  };

  return (
    <div className="narrow-page">
      <h1 className="page-title">{T.settings.title}</h1>
      <ObsSetupCard />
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
      <Card title={T.settings.rekeyCard}>
        <p className="muted small">{T.settings.rekeyNote}</p>
        <div className="actions">
          <button type="button" className="btn btn-danger-ghost" disabled={rekeying.busy} onClick={() => void rekey()}>
            {T.settings.rekey}
          </button>
        </div>
        <MessageLine msg={rekeying.message} />
      </Card>
      {versionInfo && <p className="muted small app-info">{T.settings.version(String(versionInfo.version))}</p>}
    </div>
  );
}
