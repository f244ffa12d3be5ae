import { describe, expect, it } from 'vitest';
import type { Me, VoiceWhere } from '../host/types';
import { INITIAL_SESSION, sessionReducer, type Session, type SessionAction } from './session';

const me: Me = { channelId: 'c', channelName: '나', admin: false, discordEnabled: true, discord: { id: 'd', name: '디코' }, botInviteUrl: null };
const voice: VoiceWhere = { status: 'not-in-voice' };
const signedIn: Session = {
  ...INITIAL_SESSION,
  me,
  prefs: { quality: '720', sound: true },
  crops: { a: { left: 1, top: 2, right: 3, bottom: 4 } },
  voiceLinks: { a: { discordUserId: 'u', name: null } },
  voice,
};

describe('sessionReducer', () => {
  it.each<[string, SessionAction, Partial<Session>]>([
    ['loaded keeps the preferences when their load failed', { type: 'loaded', crops: {}, voiceLinks: {}, prefs: null }, { crops: {}, voiceLinks: {}, prefs: signedIn.prefs }],
    ['loaded takes the loaded preferences', { type: 'loaded', crops: {}, voiceLinks: {}, prefs: { quality: '480', sound: false } }, { crops: {}, voiceLinks: {}, prefs: { quality: '480', sound: false } }],
    ['signing out forgets the account and the voice lookup', { type: 'signedOut' }, { me: null, voice: null, voiceLinks: signedIn.voiceLinks }],
    ['unlinking clears the account\'s Discord and the voice lookup, keeping the voice links', { type: 'discordUnlinked' }, { me: { ...me, discord: null }, voice: null, voiceLinks: signedIn.voiceLinks }],
    ['linking sets the account\'s Discord', { type: 'discordLinked', account: { id: 'e', name: '새 이름' } }, { me: { ...me, discord: { id: 'e', name: '새 이름' } }, voice }],
    ['signing in starts without a voice lookup', { type: 'signedIn', me: { ...me, channelId: 'other' } }, { me: { ...me, channelId: 'other' }, voice: null }],
    ['a voice answer replaces the lookup', { type: 'voiceAnswered', voice: { status: 'bot-offline' } }, { voice: { status: 'bot-offline' } }],
  ])('%s', (_, action, expected) => {
    expect(sessionReducer(signedIn, action)).toEqual({ ...signedIn, ...expected });
  });

  it('changes nothing of an account that is not there', () => {
    const out = { ...signedIn, me: null };
    expect(sessionReducer(out, { type: 'discordUnlinked' })).toBe(out);
    expect(sessionReducer(out, { type: 'discordLinked', account: { id: 'e', name: 'x' } })).toBe(out);
  });
});
