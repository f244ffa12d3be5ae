import { describe, expect, it } from 'vitest';
import type { VoiceLink, VoiceMember, VoiceWhere } from '../host/types';
import { canSave, candidatesOf, linkOptions, lookupMessage, nameToSend, panelHint, selectedUserId } from './voiceLink';

const member = (id: string, name: string, bot = false): VoiceMember => ({ id, name, avatar: null, bot });
const okVoice = (members: VoiceMember[]): VoiceWhere => ({
  status: 'ok',
  guild: { id: 'g', name: '서버' },
  channel: { id: 'v', name: '합방' },
  members,
  botInChannel: false,
});
const ann = member('u1', '앤');
const bob = member('u2', '밥');
const bot = member('b1', '파벨봇', true);
const savedAnn: VoiceLink = { discordUserId: 'u1', name: '예전 앤' };
const savedGone: VoiceLink = { discordUserId: 'u9', name: '떠난 사람' };
const savedNameless: VoiceLink = { discordUserId: 'u9', name: null };

describe('candidatesOf', () => {
  it.each<[string, VoiceWhere | null, string[]]>([
    ['no lookup yet', null, []],
    ['an ok lookup, bots left out, in order', okVoice([bob, bot, ann]), ['u2', 'u1']],
    ['not in voice', { status: 'not-in-voice' }, []],
    ['bot offline', { status: 'bot-offline' }, []],
    ['an error answer', { status: 'error', message: 'x' }, []],
  ])('%s', (_, voice, ids) => {
    expect(candidatesOf(voice).map((m) => m.id)).toEqual(ids);
  });
});

describe('linkOptions', () => {
  it.each<[string, VoiceMember[], VoiceLink | null, [string, string][]]>([
    ['nothing saved, nobody found', [], null, [['', '— 사람 고르기 —']]],
    ['candidates without a saved person', [ann, bob], null, [['', '— 사람 고르기 —'], ['u1', '앤'], ['u2', '밥']]],
    ['the saved person among the candidates is listed once under the current name', [ann, bob], savedAnn, [['', '— 사람 고르기 —'], ['u1', '앤'], ['u2', '밥']]],
    ['the saved person absent stays selectable', [bob], savedGone, [['', '— 사람 고르기 —'], ['u2', '밥'], ['u9', '떠난 사람 (저장됨)']]],
    ['a saved person without a name shows the id', [], savedNameless, [['', '— 사람 고르기 —'], ['u9', 'u9 (저장됨)']]],
  ])('%s', (_, candidates, saved, expected) => {
    expect(linkOptions(candidates, saved).map((o) => [o.value, o.label])).toEqual(expected);
  });
});

describe('the pick, the save rule and the name sent', () => {
  it.each<[string, string, VoiceLink | null, VoiceMember[], string, boolean]>([
    ['nothing chosen, nothing saved', '', null, [], '', false],
    ['nothing chosen falls back to the saved person', '', savedGone, [bob], 'u9', false],
    ['the saved person picked again', 'u9', savedGone, [bob], 'u9', false],
    ['somebody new over a saved person', 'u2', savedGone, [bob], 'u2', true],
    ['somebody with nothing saved', 'u1', null, [ann], 'u1', true],
    ['a pick the last lookup dropped falls back to the saved person', 'u2', savedAnn, [ann], 'u1', false],
    ['a pick the last lookup dropped, nothing saved, is nobody', 'u2', null, [ann], '', false],
    ['a pick after a lookup that found nobody falls back to the saved person', 'u2', savedGone, [], 'u9', false],
  ])('%s', (_, chosen, saved, candidates, selected, saveable) => {
    expect(selectedUserId(chosen, saved, candidates)).toBe(selected);
    expect(canSave(selectedUserId(chosen, saved, candidates), saved)).toBe(saveable);
  });

  it.each<[string, string, VoiceMember[], VoiceLink | null, string | null]>([
    ['a candidate sends the name of the last lookup', 'u1', [ann, bob], savedAnn, '앤'],
    ['the saved person absent sends the saved name', 'u9', [bob], savedGone, '떠난 사람'],
    ['nothing known sends null', 'u9', [], savedNameless, null],
    ['nobody found and nothing saved sends null', 'u3', [], null, null],
  ])('%s', (_, selected, candidates, saved, name) => {
    expect(nameToSend(selected, candidates, saved)).toBe(name);
  });
});

describe('the panel lines', () => {
  it.each<[string, VoiceLink | null, VoiceMember[], string]>([
    ['a saved person', savedGone, [ann], '떠난 사람님이 디코에서 말하면 이 방송 소스 테두리에 초록불이 켜져요.'],
    ['a saved person without a name', savedNameless, [], 'u9님이 디코에서 말하면 이 방송 소스 테두리에 초록불이 켜져요.'],
    ['candidates to pick from', null, [ann], '목록에서 이 방송 사람을 골라 저장하세요.'],
    ['nobody yet', null, [], "합방 음성 채널에 들어간 뒤 '내 음성 채널 불러오기'를 누르면 고를 수 있어요."],
  ])('hint: %s', (_, saved, candidates, text) => {
    expect(panelHint(saved, candidates)).toBe(text);
  });

  it.each<[VoiceWhere, unknown]>([
    [okVoice([]), null],
    [{ status: 'not-in-voice' }, { kind: 'error', text: '음성 채널을 못 찾았어요. 봇이 있는 디스코드 서버의 음성 채널에 먼저 들어가 주세요.' }],
    [{ status: 'bot-offline' }, { kind: 'error', text: '봇이 꺼져 있어요. 관리자에게 알려 주세요.' }],
    [{ status: 'error', message: '디스코드가 응답하지 않아요.' }, { kind: 'error', text: '디스코드가 응답하지 않아요.' }],
  ])('a lookup answered %j says %j', (voice, message) => {
    expect(lookupMessage(voice)).toEqual(message);
  });
});
