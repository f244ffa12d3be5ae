import type { VoiceLink, VoiceMember, VoiceWhere } from '../host/types';
import { T } from '../texts';
import type { PageMessage } from '../ui/elements';

type LinkOption = { value: string; label: string };

/** The people who can be picked: the non-bot members of an "ok" lookup, in the answer's order. */
export function candidatesOf(voice: VoiceWhere | null): VoiceMember[] {
  return voice?.status === 'ok' ? voice.members.filter((m) => !m.bot) : [];
}

/**
 * The pick not yet saved, else the saved person, else nobody (empty). A pick that the last lookup no
 * longer lists counts as none, so it can never be saved under a name that is not its own.
 */
export function selectedUserId(chosen: string, saved: VoiceLink | null, candidates: VoiceMember[]): string {
  const listed = chosen === saved?.discordUserId || candidates.some((m) => m.id === chosen);
  return (listed ? chosen : '') || saved?.discordUserId || '';
}

/** The list's options: nobody, each candidate, and the saved person when not among them. */
export function linkOptions(candidates: VoiceMember[], saved: VoiceLink | null): LinkOption[] {
  const options = [{ value: '', label: T.voicePanel.pick }, ...candidates.map((m) => ({ value: m.id, label: m.name }))];
  if (saved && !candidates.some((m) => m.id === saved.discordUserId)) {
    options.push({ value: saved.discordUserId, label: T.voicePanel.savedOption(saved.name ?? saved.discordUserId) });
  }
  return options;
}

/** Saving makes sense only for somebody other than the saved person. */
export function canSave(selected: string, saved: VoiceLink | null): boolean {
  return selected !== '' && selected !== saved?.discordUserId;
}

/** The name sent with a save: the candidate's current name, else the saved one, else none. */
export function nameToSend(selected: string, candidates: VoiceMember[], saved: VoiceLink | null): string | null {
  return candidates.find((m) => m.id === selected)?.name ?? saved?.name ?? null;
}

/** The line under the list. */
export function panelHint(saved: VoiceLink | null, candidates: VoiceMember[]): string {
  if (saved) return T.voicePanel.linkedHint(saved.name ?? saved.discordUserId);
  return candidates.length > 0 ? T.voicePanel.pickHint : T.voicePanel.loadHint;
}

/** What the panel says about a lookup's answer; an "ok" answer says nothing. */
export function lookupMessage(voice: VoiceWhere): PageMessage {
  switch (voice.status) {
    case 'ok':
      return null;
    case 'not-in-voice':
      return { kind: 'error', text: T.voicePanel.notInVoice };
    case 'bot-offline':
      return { kind: 'error', text: T.discord.botOffline };
    default:
      return { kind: 'error', text: String(voice.message) };
  }
}
