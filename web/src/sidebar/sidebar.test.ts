import { describe, expect, it } from 'vitest';
import type { ObsRecord } from '../app/context';
import type { ObsStatus } from '../host/types';
import { obsPillView } from './ObsPill';
import { navEntries } from './Sidebar';

const status = (scene: string, studioMode: boolean): ObsStatus => ({
  obsVersion: '30.1.2',
  websocketVersion: '5.4.2',
  scene,
  studioMode,
  canvasWidth: 1920,
  canvasHeight: 1080,
});

describe('obsPillView', () => {
  const cases: [string, ObsRecord, ReturnType<typeof obsPillView>][] = [
    ['before any answer', { status: null, error: null }, { dot: 'wait', first: 'OBS 확인 중…', second: null }],
    ['program scene', { status: status('장면 1', false), error: null }, { dot: 'ok', first: 'OBS 연결됨', second: '장면: 장면 1' }],
    ['studio mode', { status: status('준비', true), error: null }, { dot: 'ok', first: 'OBS 연결됨', second: '미리보기: 준비' }],
    ['set-up needed', { status: null, error: { code: 'obs-setup', message: 'm' } }, { dot: 'warn', first: 'OBS 연결 필요', second: '눌러서 설정해 주세요' }],
    ['obs failure', { status: null, error: { code: 'obs', message: 'm' } }, { dot: 'bad', first: 'OBS 연결 안 됨', second: 'OBS가 켜져 있는지 확인해 주세요' }],
    ['any other code', { status: null, error: { code: 'error', message: 'm' } }, { dot: 'bad', first: 'OBS 연결 안 됨', second: 'OBS가 켜져 있는지 확인해 주세요' }],
  ];
  it.each(cases)('%s', (_, record, view) => {
    expect(obsPillView(record)).toEqual(view);
  });
});

describe('navEntries', () => {
  it.each([
    [false, false, ['search', 'settings']],
    [true, false, ['search', 'discord', 'settings']],
    [false, true, ['search', 'admin', 'settings']],
    [true, true, ['search', 'discord', 'admin', 'settings']],
  ])('discordEnabled %s, admin %s', (discordEnabled, admin, ids) => {
    expect(navEntries({ discordEnabled, admin }).map((e) => e.id)).toEqual(ids);
  });
  it('labels the entries in Korean', () => {
    expect(navEntries({ discordEnabled: true, admin: true }).map((e) => e.label)).toEqual([
      '방송 찾기',
      '디스코드 초록불',
      '허용 관리',
      '설정',
    ]);
  });
});
