import { AllowListPage } from '../pages/AllowListPage';
import { DiscordPage } from '../pages/DiscordPage';
import { SearchPage } from '../pages/SearchPage';
import { SettingsPage } from '../pages/SettingsPage';
import { Sidebar, type UpdateOffer } from '../sidebar/Sidebar';
import { useAppContext, type PageKey } from './context';

/**
 * The signed-in frame. Search and Discord stay built while hidden so their state survives a change
 * of page; the allow list and the settings are built anew on each visit.
 */
export function MainScreen({ page, update, onLogout }: { page: PageKey; update: UpdateOffer | null; onLogout: () => void }) {
  const { me } = useAppContext();
  return (
    <div className="shell">
      <Sidebar page={page} update={update} />
      <main className="content">
        <div className="page" hidden={page !== 'search'}>
          <SearchPage />
        </div>
        {me.discordEnabled && (
          <div className="page" hidden={page !== 'discord'}>
            <DiscordPage />
          </div>
        )}
        {me.admin && page === 'admin' && (
          <div className="page">
            <AllowListPage />
          </div>
        )}
        {page === 'settings' && (
          <div className="page">
            <SettingsPage onLogout={onLogout} />
          </div>
        )}
      </main>
    </div>
  );
}
