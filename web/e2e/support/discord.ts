// Accounts, voice answers and members for the Discord journeys.
import type { VoiceMember } from '../../src/host/types';
import { ME } from './journey';

export const DISCORD = { id: 'd-me', name: '디코 나' };
export const DISCORD_ME = { ...ME, discordEnabled: true };
export const LINKED_ME = { ...DISCORD_ME, discord: DISCORD };
export const INVITE = 'https://discord.com/oauth2/authorize?client_id=1&scope=bot';

export const member = (id: string, name: string, more: Partial<VoiceMember> = {}): VoiceMember => ({
  id,
  name,
  avatar: null,
  bot: false,
  ...more,
});

export const voiceOk = (members: VoiceMember[], botInChannel = false) => ({
  status: 'ok',
  guild: { id: 'g1', name: '합방 서버' },
  channel: { id: 'v1', name: '수다방' },
  members,
  botInChannel,
});

export const CANCELLED = { code: 'cancelled', message: '취소했어요.' };
