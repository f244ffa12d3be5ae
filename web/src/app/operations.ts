import type { Dispatch } from 'react';
import { errorText, framework, isCmdError, pageApi } from '../host/pageApi';
import type { Me, Update } from '../host/types';
import type { PageKey } from './context';
import type { SessionAction } from './session';
import { progressTracker } from './updateProgress';

/** What the window shows. */
export type ScreenState =
  | { kind: 'loading' }
  | { kind: 'updating'; version: string; done: number; total: number | null; error: string | null }
  | { kind: 'login'; notice?: string }
  | { kind: 'offline'; message: string }
  | { kind: 'ready' };

/** Any failure of the check, or an answer without a version, counts as no update. */
export async function checkForUpdate(): Promise<Update | null> {
  try {
    const update = await framework.checkUpdate();
    return update && typeof update === 'object' && typeof update.version === 'string' ? update : null;
  } catch {
    return null;
  }
}

type Setters = {
  setScreen: (screen: ScreenState) => void;
  dispatch: Dispatch<SessionAction>;
  setPage: (page: PageKey) => void;
};

/** The root's operations; they only use setters, so one set lives as long as the page. */
export function appOperations({ setScreen, dispatch, setPage }: Setters) {
  const enterMainScreen = async (account: Me) => {
    dispatch({ type: 'signedIn', me: account });
    setPage('search');
    const [c, v, p] = await Promise.allSettled([
      pageApi.crops(),
      account.discordEnabled ? pageApi.voiceLinks() : Promise.resolve({}),
      pageApi.prefs(),
    ]);
    dispatch({
      type: 'loaded',
      crops: c.status === 'fulfilled' && c.value ? c.value : {},
      voiceLinks: v.status === 'fulfilled' && v.value ? v.value : {},
      prefs: p.status === 'fulfilled' && p.value ? p.value : null,
    });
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
    dispatch({ type: 'signedOut' });
    setScreen({ kind: 'login' });
  };

  const go = (key: PageKey) => setPage(key);

  return { enterMainScreen, restoreSession, installUpdate, fail, signOut, go };
}
