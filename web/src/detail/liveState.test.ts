import { describe, expect, it } from 'vitest';
import type { LiveInfo } from '../host/types';
import { channelPageUrl, isHardBlocked, liveNotice, stillSrc } from './liveState';

const info = (live: boolean, blocked: string | null, thumbnail: string | null = 'https://img.test/s.jpg'): LiveInfo => ({
  channelId: 'c1', channelName: '채널', live, title: null, viewers: null, blocked, hls: null, llhls: null, thumbnail,
});

const OFF = '지금은 방송이 꺼져 있어요. 넣어 두면 방송이 켜질 때 저절로 나와요.';
const NO_VIDEO = '방송 중인데 영상 주소를 받지 못했어요. 잠시 뒤 다시 확인해 주세요.';

describe('liveNotice and isHardBlocked', () => {
  it.each<[string, LiveInfo | null, string | null, ReturnType<typeof liveNotice>, boolean]>([
    ['the live call failed', null, '서버에 연결하지 못했어요.', { kind: 'error', text: '서버에 연결하지 못했어요.' }, false],
    ['a failure wins over an answer', info(true, 'adult'), '실패', { kind: 'error', text: '실패' }, true],
    ['an empty failure text is still a failure', null, '', { kind: 'error', text: '' }, false],
    ['not yet answered', null, null, null, false],
    ['on air', info(true, null), null, null, false],
    ['on air, empty blocked', info(true, ''), null, null, false],
    ['adult', info(true, 'adult'), null, { kind: 'error', text: '19세 방송이라 띄울 수 없어요.' }, true],
    ['drm', info(true, 'drm'), null, { kind: 'error', text: '보호된 방송이라 띄울 수 없어요.' }, true],
    ['another blocked value', info(true, 'geo'), null, { kind: 'error', text: NO_VIDEO }, false],
    ['blocked is compared exactly', info(true, 'Adult'), null, { kind: 'error', text: NO_VIDEO }, false],
    ['off air', info(false, null), null, { kind: 'muted', text: OFF }, false],
    ['off air wins over blocked', info(false, 'adult'), null, { kind: 'muted', text: OFF }, true],
  ])('%s', (_, liveInfo, liveError, notice, hard) => {
    expect(liveNotice(liveInfo, liveError)).toEqual(notice);
    expect(isHardBlocked(liveInfo)).toBe(hard);
  });
});

describe('stillSrc', () => {
  it.each<[string, LiveInfo | null, string | null]>([
    ['no answer yet', null, null],
    ['off air', info(false, null), null],
    ['on air without a still', info(true, null, null), null],
    ['on air with an empty still', info(true, null, ''), null],
    ['an address without a query gets "?t="', info(true, null, 'https://img.test/s.jpg'), 'https://img.test/s.jpg?t=1700000000123'],
    ['an address with a query gets "&t="', info(true, null, 'https://img.test/s.jpg?w=640'), 'https://img.test/s.jpg?w=640&t=1700000000123'],
    ['a data: still is used as it is', info(true, null, 'data:image/png;base64,AAAA'), 'data:image/png;base64,AAAA'],
    ['a blocked stream still shows its picture', info(true, 'adult'), 'https://img.test/s.jpg?t=1700000000123'],
  ])('%s', (_, liveInfo, src) => {
    expect(stillSrc(liveInfo, 1700000000123)).toBe(src);
  });
});

describe('channelPageUrl', () => {
  it.each([
    ['a1b2c3', 'https://chzzk.naver.com/a1b2c3'],
    ['../x?y#z', 'https://chzzk.naver.com/..%2Fx%3Fy%23z'],
  ])('%s', (id, url) => {
    expect(channelPageUrl(id)).toBe(url);
  });
});
