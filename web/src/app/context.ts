import { createContext, useContext, type Dispatch } from 'react';
import type { CmdError, Me, ObsStatus } from '../host/types';
import { T } from '../texts';
import type { Session, SessionAction } from './session';

export type PageKey = 'search' | 'discord' | 'admin' | 'settings';

/** The last OBS status answer or the last failure; never both. */
export type ObsRecord = { status: ObsStatus | null; error: CmdError | null };

export type ConfirmOptions = { title: string; message: string; confirmText: string; danger: boolean };

/** The signed-in session's data, its one way to change, and the page-wide operations. */
export type AppContextValue = Omit<Session, 'me'> & {
  me: Me;
  dispatch: Dispatch<SessionAction>;
  go: (page: PageKey) => void;
  fail: (rejection: unknown) => string;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
};

/** The OBS status changes every few seconds, so it has a context of its own. */
export type ObsContextValue = { obs: ObsRecord; refreshObs: () => void };

export const AppContext = createContext<AppContextValue | null>(null);
export const ObsContext = createContext<ObsContextValue | null>(null);

export function useAppContext(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error(T.noContext);
  return value;
}

export function useObs(): ObsContextValue {
  const value = useContext(ObsContext);
  if (!value) throw new Error(T.noContext);
  return value;
}
