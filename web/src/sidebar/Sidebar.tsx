import { useState, type ReactNode } from 'react';
import { useAppContext, type PageKey } from '../app/context';
import { useOnce } from '../app/useOnce';
import { pageApi } from '../host/pageApi';
import type { Me } from '../host/types';
import { T } from '../texts';
import { Badge } from '../ui/elements';
import { MicIcon, SearchIcon, ShieldIcon, SlidersIcon } from '../ui/icons';
import { Logo } from '../ui/Logo';
import { ObsPill } from './ObsPill';

/** An update a later check found; `run` starts installing it. */
export type UpdateOffer = { version: string; run: () => void };

type Entry = { id: PageKey; icon: ReactNode; label: string };

/** The navigation entries an account may see, in their fixed order. */
export function navEntries(me: Pick<Me, 'discordEnabled' | 'admin'>): Entry[] {
  const entries: (Entry | false)[] = [
    { id: 'search', icon: <SearchIcon />, label: T.sidebar.navSearch },
    me.discordEnabled && { id: 'discord', icon: <MicIcon />, label: T.sidebar.navDiscord },
    me.admin && { id: 'admin', icon: <ShieldIcon />, label: T.sidebar.navAdmin },
    { id: 'settings', icon: <SlidersIcon />, label: T.sidebar.navSettings },
  ];
  return entries.filter((e): e is Entry => e !== false);
}

function NavItem({ id, icon, label, current }: Entry & { current: PageKey }) {
  const { go } = useAppContext();
  const active = id === current;
  return (
    <button
      type="button"
      className={active ? 'nav-item active' : 'nav-item'}
      aria-current={active ? 'page' : undefined}
      onClick={() => go(id)}
    >
      {icon}
      {label}
    </button>
  );
}

export function Sidebar({ page, update }: { page: PageKey; update: UpdateOffer | null }) {
  const { me } = useAppContext();
  const [version, setVersion] = useState<string | null>(null);

  useOnce(() => {
    pageApi.appInfo().then(
      (info) => {
        if (typeof info?.version === 'string') setVersion(info.version);
      },
      () => {},
    );
  });

  return (
    <nav className="sidebar" aria-label={T.sidebar.menu}>
      <div className="brand">
        <Logo size={30} />
        {T.productName}
      </div>
      <div className="nav">
        {navEntries(me).map((entry) => (
          <NavItem key={entry.id} {...entry} current={page} />
        ))}
      </div>
      <div className="sidebar-foot">
        {update && (
          <button type="button" className="btn btn-primary update-btn" title={T.sidebar.updateTip} onClick={update.run}>
            {T.sidebar.updateEntry(update.version)}
          </button>
        )}
        <ObsPill />
        <div className="me-line">
          <span className="ellipsis">{me.channelName}</span>
          {me.admin && <Badge kind="admin">{T.sidebar.admin}</Badge>}
          <span className="grow" />
          {version !== null && <span className="app-version">{T.sidebar.version(version)}</span>}
        </div>
      </div>
    </nav>
  );
}
