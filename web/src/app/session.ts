import type { CropMap, DiscordAccount, Me, Prefs, VoiceLinkMap, VoiceWhere } from '../host/types';

/** The signed-in account and the data several screens share; `me` is null while nobody is signed in. */
export type Session = {
  me: Me | null;
  prefs: Prefs;
  crops: CropMap;
  voiceLinks: VoiceLinkMap;
  voice: VoiceWhere | null;
};

export type SessionAction =
  | { type: 'signedIn'; me: Me }
  | { type: 'loaded'; crops: CropMap; voiceLinks: VoiceLinkMap; prefs: Prefs | null }
  | { type: 'signedOut' }
  | { type: 'prefsUsed'; prefs: Prefs }
  | { type: 'cropsChanged'; crops: CropMap }
  | { type: 'voiceLinksChanged'; voiceLinks: VoiceLinkMap }
  | { type: 'voiceAnswered'; voice: VoiceWhere }
  | { type: 'discordLinked'; account: DiscordAccount }
  | { type: 'discordUnlinked' };

export const INITIAL_SESSION: Session = {
  me: null,
  prefs: { quality: '1080', sound: false },
  crops: {},
  voiceLinks: {},
  voice: null,
};

export function sessionReducer(state: Session, action: SessionAction): Session {
  switch (action.type) {
    case 'signedIn':
      // A voice lookup of an earlier sign-in (one ended by "unauthorized") is not this account's.
      return { ...state, me: action.me, voice: null };
    case 'loaded':
      // Preferences that failed to load keep what the page had.
      return { ...state, crops: action.crops, voiceLinks: action.voiceLinks, prefs: action.prefs ?? state.prefs };
    case 'signedOut':
      return { ...state, me: null, voice: null };
    case 'prefsUsed':
      return { ...state, prefs: action.prefs };
    case 'cropsChanged':
      return { ...state, crops: action.crops };
    case 'voiceLinksChanged':
      return { ...state, voiceLinks: action.voiceLinks };
    case 'voiceAnswered':
      return { ...state, voice: action.voice };
    case 'discordLinked':
      return state.me ? { ...state, me: { ...state.me, discord: action.account } } : state;
    case 'discordUnlinked':
      // The voice links stay: they belong to the account, not to the Discord link.
      return state.me ? { ...state, me: { ...state.me, discord: null }, voice: null } : state;
  }
}
