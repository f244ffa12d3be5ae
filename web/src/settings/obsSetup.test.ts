import { describe, expect, it } from 'vitest';
import type { ObsRecord } from '../app/context';
import type { ObsDetectResult, ObsSetupGetResult } from '../host/types';
import { checkedPort, detectionLine, initialFields, portDigits, setupBadge, setupInput } from './obsSetup';

describe('the port field', () => {
  it.each([
    ['4455', '4455'],
    ['44a5b5', '4455'],
    [' 8080 ', '8080'],
    ['-1', '1'],
    ['１２３', ''],
    ['123456', '12345'],
    ['', ''],
  ])('keeps the digits of %j', (typed, kept) => {
    expect(portDigits(typed)).toBe(kept);
  });

  it.each<[string, number | null]>([
    ['', null],
    ['0', null],
    ['1', 1],
    ['4455', 4455],
    ['00080', 80],
    ['65535', 65535],
    ['65536', null],
    ['99999', null],
  ])('reads %j as %s', (text, port) => {
    expect(checkedPort(text)).toBe(port);
  });
});

describe('setupInput', () => {
  it.each([
    ['this PC sends the mode alone', 'dodid', ' host ', 4455, 'pw', { mode: 'dodid' }],
    ['another PC sends the host as typed', 'remote', ' 192.168.0.10 ', 4455, '', { mode: 'remote', host: ' 192.168.0.10 ', port: 4455 }],
    ['a typed password goes along', 'remote', 'obs.lan', 4456, 'secret', { mode: 'remote', host: 'obs.lan', port: 4456, password: 'secret' }],
  ] as const)('%s', (_, mode, host, port, password, input) => {
    const sent = setupInput(mode, host, port, password);
    expect(sent).toEqual(input);
    // An empty password would delete the stored one: it is never sent.
    expect('password' in sent && sent.password === '').toBe(false);
  });
});

const detect = (enabled: boolean, authRequired: boolean, port = 4455): ObsDetectResult => ({
  enabled, port, authRequired, hasPassword: authRequired, source: '/home/u/.config/obs-studio/plugin_config/obs-websocket/config.json',
});

describe('detectionLine', () => {
  it.each([
    ['still looking', undefined, '이 PC의 OBS 설정을 찾는 중…', false],
    ['nothing found', null, "이 PC에서 OBS 설정을 찾지 못했어요. OBS가 다른 PC에 있으면 '다른 PC의 OBS'를 고르세요.", false],
    ['server off', detect(false, true), 'OBS의 WebSocket 서버가 꺼져 있어요. 아래 순서대로 켜 주세요.', false],
    ['on with a password', detect(true, true, 4460), '찾았어요: 포트 4460 · 비밀번호는 OBS 설정에서 저절로 읽어요', true],
    ['on without a password', detect(true, false), '찾았어요: 포트 4455 · 비밀번호 없음', true],
  ])('%s', (_, detected, text, ok) => {
    expect(detectionLine(detected)).toEqual({ text, ok });
  });
});

const remote = (host: string | null, port: number | null, hasPassword = false): ObsSetupGetResult => ({ mode: 'remote', host, port, hasPassword });
const local: ObsSetupGetResult = { mode: 'dodid', host: null, port: null, hasPassword: false };

describe('setupBadge', () => {
  const connected: ObsRecord = { status: { obsVersion: '30.2.3', websocketVersion: '5.5.4', scene: 's', studioMode: false, canvasWidth: 1920, canvasHeight: 1080 }, error: null };
  const failing: ObsRecord = { status: null, error: { code: 'obs', message: 'm' } };
  it.each([
    ['connected wins over everything', connected, null, { kind: 'ok', text: '연결됨 · OBS 30.2.3' }],
    ['a saved setup without connection', failing, local, { kind: 'live', text: '연결 안 됨' }],
    ['nothing saved (after a clear or a failed read)', failing, null, { kind: 'muted', text: '설정 전' }],
    ['not yet read', { status: null, error: null }, undefined, { kind: 'muted', text: '설정 전' }],
  ] as const)('%s', (_, obs, saved, view) => {
    expect(setupBadge(obs, saved)).toEqual(view);
  });
});

describe('initialFields', () => {
  it.each([
    ['a saved remote setup fills address and port', remote('192.168.0.10', 4460), null, { mode: 'remote', hostText: '192.168.0.10', portText: '4460' }],
    ['a remote setup without host or port', remote(null, null), null, { mode: 'remote', hostText: '', portText: '4455' }],
    ['a saved local setup leaves the fields', local, null, { mode: 'dodid' }],
    ['no answer, OBS found here', null, detect(true, false), { mode: 'dodid' }],
    ['no answer, nothing found here', null, null, { mode: 'remote' }],
  ] as const)('%s', (_, saved, detected, fields) => {
    expect(initialFields(saved, detected)).toEqual(fields);
  });
});
