import { useCallback, useEffect, useMemo, useReducer, useState } from 'react';
import type { Update } from '../host/types';
import { OfflineScreen } from '../screens/OfflineScreen';
import { SignInScreen } from '../screens/SignInScreen';
import { UpdateScreen } from '../screens/UpdateScreen';
import { Spinner } from '../ui/elements';
import { ConfirmDialog } from './ConfirmDialog';
import { AppContext, ObsContext, type AppContextValue, type PageKey } from './context';
import { MainScreen } from './MainScreen';
import { appOperations, checkForUpdate, type ScreenState } from './operations';
import { INITIAL_SESSION, sessionReducer } from './session';
import { useConfirm } from './useConfirm';
import { useObsStatus } from './useObsStatus';
import { useOnce } from './useOnce';
import { useUpdateOffer } from './useUpdateOffer';

/** The page's root: what the window shows, the signed-in session, and the page's two timers. */
export function App() {
  const [screen, setScreen] = useState<ScreenState>({ kind: 'loading' });
  const [session, dispatch] = useReducer(sessionReducer, INITIAL_SESSION);
  const [page, setPage] = useState<PageKey>('search');
  const { pending, confirm, closeConfirm } = useConfirm();
  const ops = useMemo(() => appOperations({ setScreen, dispatch, setPage }), []);
  const ready = screen.kind === 'ready';
  const obs = useObsStatus(ready);
  const install = useCallback((update: Update) => void ops.installUpdate(update), [ops]);
  const updateOffer = useUpdateOffer(install);

  useOnce(() => {
    void (async () => {
      const update = await checkForUpdate();
      if (update) await ops.installUpdate(update);
      else await ops.restoreSession();
    })();
  });

  // The dialog goes with the main screen; a question left open is answered no.
  useEffect(() => {
    if (!ready) return;
    return () => closeConfirm(false);
  }, [ready, closeConfirm]);

  const { me } = session;
  const context = useMemo<AppContextValue | null>(
    () => me && { ...session, me, dispatch, go: ops.go, fail: ops.fail, confirm },
    [session, me, ops, confirm],
  );

  switch (screen.kind) {
    case 'loading':
      return (
        <div className="center-screen">
          <Spinner />
        </div>
      );
    case 'updating':
      return (
        <UpdateScreen
          version={screen.version}
          done={screen.done}
          total={screen.total}
          error={screen.error}
          onSkip={() => void ops.restoreSession()}
        />
      );
    case 'login':
      return <SignInScreen notice={screen.notice} onLoggedIn={(account) => void ops.enterMainScreen(account)} />;
    case 'offline':
      return <OfflineScreen message={screen.message} onRetry={() => void ops.restoreSession()} />;
    case 'ready':
      return (
        <AppContext.Provider value={context}>
          <ObsContext.Provider value={obs}>
            {context && <MainScreen page={page} update={updateOffer} onLogout={() => void ops.signOut()} />}
            {pending && <ConfirmDialog pending={pending} onClose={closeConfirm} />}
          </ObsContext.Provider>
        </AppContext.Provider>
      );
  }
}
