import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText, framework, isCmdError, pageApi } from '../host/pageApi';
import type { CropMap, Me, Prefs, Update, VoiceLinkMap, VoiceWhere } from '../host/types';
import { OfflineScreen } from '../screens/OfflineScreen';
import { SignInScreen } from '../screens/SignInScreen';
import { UpdateScreen } from '../screens/UpdateScreen';
import type { UpdateOffer } from '../sidebar/Sidebar';
import { Spinner } from '../ui/elements';
import { ConfirmDialog } from './ConfirmDialog';
import { AppContext, type AppContextValue, type ConfirmOptions, type ObsRecord, type PageKey } from './context';
import { MainScreen } from './MainScreen';
import { progressTracker } from './updateProgress';
import { useOnce } from './useOnce';

export const OBS_POLL_INTERVAL_MS = 5000;
export const UPDATE_RECHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;

/** What the window shows. */
export type ScreenState =
  | { kind: 'loading' }
  | { kind: 'updating'; version: string; done: number; total: number | null; error: string | null }
  | { kind: 'login'; notice?: string }
  | { kind: 'offline'; message: string }
  | { kind: 'ready' };

type PendingConfirm = ConfirmOptions & { resolve: (answer: boolean) => void };

const INITIAL_PREFS: Prefs = { quality: '1080', sound: false };

/** Any failure of the check, or an answer without a version, counts as no update. */
async function checkForUpdate(): Promise<Update | null> {
  try {
    const update = await framework.checkUpdate();
    return update && typeof update === 'object' && typeof update.version === 'string' ? update : null;
  } catch {
    return null;
  }
}

function isVisible(): boolean {
  return document.visibilityState === 'visible';
}

export function App() {
  const [screen, setScreen] = useState<ScreenState>({ kind: 'loading' });
  const [me, setMe] = useState<Me | null>(null);
  const [page, setPage] = useState<PageKey>('search');
  const [prefs, setPrefs] = useState<Prefs>(INITIAL_PREFS);
  const [crops, setCrops] = useState<CropMap>({});
  const [voiceLinks, setVoiceLinks] = useState<VoiceLinkMap>({});
  const [voice, setVoice] = useState<VoiceWhere | null>(null);
  const [obs, setObs] = useState<ObsRecord>({ status: null, error: null });
  const [pending, setPending] = useState<PendingConfirm | null>(null);
  const [offer, setOffer] = useState<Update | null>(null);
  const polling = useRef(false);
  const pendingRef = useRef<PendingConfirm | null>(null);

  // Every operation only uses state setters and refs, so one set lives as long as the page.
  const ops = useMemo(() => {
    const enterMainScreen = async (account: Me) => {
      setMe(account);
      setPage('search');
      const [c, v, p] = await Promise.allSettled([
        pageApi.crops(),
        account.discordEnabled ? pageApi.voiceLinks() : Promise.resolve({}),
        pageApi.prefs(),
      ]);
      setCrops(c.status === 'fulfilled' && c.value ? c.value : {});
      setVoiceLinks(v.status === 'fulfilled' && v.value ? v.value : {});
      if (p.status === 'fulfilled' && p.value) setPrefs(p.value);
      setScreen({ kind: 'ready' });
    };

    const restoreSession = async () => {
      setScreen({ kind: 'loading' });
      let account: Me | null;
      try {
        account = await pageApi.session();
      } catch (rejection) {
        setScreen({ kind: 'offline', message: errorText(rejection) });
        return;
      }
      if (account) await enterMainScreen(account);
      else setScreen({ kind: 'login' });
    };

    const installUpdate = async (update: Update) => {
      const version = update.version;
      setScreen({ kind: 'updating', version, done: 0, total: null, error: null });
      const track = progressTracker();
      try {
        await framework.downloadAndInstall(update, (event) => {
          const progress = track(event);
          if (progress) setScreen({ kind: 'updating', version, ...progress, error: null });
        });
        await framework.restart();
      } catch (rejection) {
        setScreen({ kind: 'updating', version, done: 0, total: null, error: errorText(rejection) });
      }
    };

    // A refresh asked for while a call runs is dropped, not queued.
    const refreshObs = () => {
      if (polling.current) return;
      polling.current = true;
      pageApi
        .obsStatus()
        .then(
          (status) => setObs({ status, error: null }),
          (rejection) =>
            setObs({
              status: null,
              error: isCmdError(rejection) ? rejection : { code: 'obs', message: errorText(rejection) },
            }),
        )
        .finally(() => {
          polling.current = false;
        });
    };

    const fail = (rejection: unknown) => {
      const text = errorText(rejection);
      if (isCmdError(rejection) && rejection.code === 'unauthorized') setScreen({ kind: 'login', notice: text });
      return text;
    };

    const signOut = async () => {
      try {
        await pageApi.logout();
      } catch {
        // The page signs out all the same.
      }
      setMe(null);
      setVoice(null);
      setScreen({ kind: 'login' });
    };

    const confirm = (options: ConfirmOptions) =>
      new Promise<boolean>((resolve) => {
        pendingRef.current?.resolve(false);
        const request = { ...options, resolve };
        pendingRef.current = request;
        setPending(request);
      });

    const closeConfirm = (answer: boolean) => {
      const request = pendingRef.current;
      if (!request) return;
      pendingRef.current = null;
      setPending(null);
      request.resolve(answer);
    };

    const go = (key: PageKey) => setPage(key);

    return { enterMainScreen, restoreSession, installUpdate, refreshObs, fail, signOut, confirm, closeConfirm, go };
  }, []);

  useOnce(() => {
    void (async () => {
      const update = await checkForUpdate();
      if (update) await ops.installUpdate(update);
      else await ops.restoreSession();
    })();
  });

  // The re-check only refreshes the offer; it runs whatever the window shows.
  useEffect(() => {
    const timer = setInterval(() => {
      void checkForUpdate().then((update) => {
        if (update) setOffer(update);
      });
    }, UPDATE_RECHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  const ready = screen.kind === 'ready';
  useEffect(() => {
    if (!ready) return;
    ops.refreshObs();
    const timer = setInterval(() => {
      if (isVisible()) ops.refreshObs();
    }, OBS_POLL_INTERVAL_MS);
    const onVisibility = () => {
      if (isVisible()) ops.refreshObs();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
      // The dialog goes with the main screen; a question left open is answered no.
      ops.closeConfirm(false);
    };
  }, [ready, ops]);

  const context = useMemo<AppContextValue | null>(
    () =>
      me && {
        me,
        setMe,
        prefs,
        setPrefs,
        crops,
        setCrops,
        voiceLinks,
        setVoiceLinks,
        voice,
        setVoice,
        obs,
        refreshObs: ops.refreshObs,
        go: ops.go,
        fail: ops.fail,
        confirm: ops.confirm,
      },
    [me, prefs, crops, voiceLinks, voice, obs, ops],
  );

  const updateOffer = useMemo<UpdateOffer | null>(
    () => offer && { version: offer.version, run: () => void ops.installUpdate(offer) },
    [offer, ops],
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
          {context && <MainScreen page={page} update={updateOffer} onLogout={() => void ops.signOut()} />}
          {pending && <ConfirmDialog pending={pending} onClose={ops.closeConfirm} />}
        </AppContext.Provider>
      );
  }
}
