import { createContext, useContext } from 'react';
import type { CmdError, CropMap, Me, ObsStatus, Prefs, VoiceLinkMap, VoiceWhere } from '../host/types';
import { T } from '../texts';

export type PageKey = 'search' | 'discord' | 'admin' | 'settings';

/** The last OBS status answer or the last failure; never both. */
export type ObsRecord = { status: ObsStatus | null; error: CmdError | null };

export type ConfirmOptions = { title: string; message: string; confirmText: string; danger: boolean };

export type AppContextValue = {
  me: Me;
  setMe: (me: Me) => void;
  prefs: Prefs;
  setPrefs: (prefs: Prefs) => void;
  crops: CropMap;
  setCrops: (crops: CropMap) => void;
  voiceLinks: VoiceLinkMap;
  setVoiceLinks: (links: VoiceLinkMap) => void;
  voice: VoiceWhere | null;
  setVoice: (voice: VoiceWhere | null) => void;
  obs: ObsRecord;
  refreshObs: () => void;
  go: (page: PageKey) => void;
  fail: (rejection: unknown) => string;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
};

export const AppContext = createContext<AppContextValue | null>(null);

export function useAppContext(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error(T.noContext);
  return value;
}
