import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, framework, isCmdError, pageApi } from './pageApi';

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

function installHost(invoke: Invoke) {
  const spy = vi.fn(invoke);
  (globalThis as { window?: unknown }).window = { __PARVEL_HOST__: { invoke: spy } };
  return spy;
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

const crop = { left: 1, top: 2, right: 3, bottom: 4 };

// Every entry of the table: how the page calls it, and what must cross to the core.
const entries: [keyof typeof pageApi, unknown[], string, Record<string, unknown>][] = [
  ['session', [], 'session', {}],
  ['login', [], 'login', {}],
  ['cancelWait', [], 'cancel_wait', {}],
  ['logout', [], 'logout', {}],
  ['me', [], 'me', {}],
  ['rekey', [], 'rekey', {}],
  ['search', ['치지직'], 'search', { query: '치지직' }],
  ['live', ['c1'], 'live', { channelId: 'c1' }],
  ['playUrl', ['c1', '720', true], 'play_url', { channelId: 'c1', quality: '720', sound: true }],
  ['crops', [], 'crops', {}],
  ['cropPut', ['c1', crop], 'crop_put', { channelId: 'c1', crop }],
  ['cropDelete', ['c1'], 'crop_delete', { channelId: 'c1' }],
  ['obsDetect', [], 'obs_detect', {}],
  ['obsSetupGet', [], 'obs_setup_get', {}],
  ['obsSetupSave', [{ mode: 'remote', host: 'h', port: 4455 }], 'obs_setup_save', { setup: { mode: 'remote', host: 'h', port: 4455 } }],
  ['obsSetupClear', [], 'obs_setup_clear', {}],
  ['obsStatus', [], 'obs_status', {}],
  ['prefs', [], 'prefs', {}],
  ['obsAdd', ['c1', '이름', '480', false, null], 'obs_add', { channelId: 'c1', channelName: '이름', quality: '480', sound: false, crop: null }],
  ['obsApplyCrop', ['c1', crop], 'obs_apply_crop', { channelId: 'c1', crop }],
  ['obsReadCrop', ['c1'], 'obs_read_crop', { channelId: 'c1' }],
  ['discordLink', [], 'discord_link', {}],
  ['discordUnlink', [], 'discord_unlink', {}],
  ['voice', ['join'], 'voice', { op: 'join' }],
  ['voiceLinks', [], 'voice_links', {}],
  ['voiceLinkPut', ['c1', 'd1', null], 'voice_link_put', { channelId: 'c1', discordUserId: 'd1', name: null }],
  ['voiceLinkDelete', ['c1'], 'voice_link_delete', { channelId: 'c1' }],
  ['adminMembers', [], 'admin_members', {}],
  ['adminAdd', ['c1'], 'admin_add', { channelId: 'c1' }],
  ['adminRemove', ['c1'], 'admin_remove', { channelId: 'c1' }],
  ['openLink', ['https://chzzk.naver.com/c1'], 'open_link', { url: 'https://chzzk.naver.com/c1' }],
  ['appInfo', [], 'app_info', {}],
];

describe('pageApi', () => {
  it('has one entry per core command, all in the table above', () => {
    expect(Object.keys(pageApi).sort()).toEqual(entries.map((e) => e[0]).sort());
    expect(new Set(entries.map((e) => e[2])).size).toBe(entries.length);
  });

  it.each(entries)('%s calls its command with exactly its argument keys', async (key, callArgs, cmd, args) => {
    const invoke = installHost(async () => 'answer');
    const call = pageApi[key] as (...a: unknown[]) => Promise<unknown>;
    await expect(call(...callArgs)).resolves.toBe('answer');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0][0]).toBe(cmd);
    expect(invoke.mock.calls[0][1]).toStrictEqual(args);
  });

  it('hands a rejection on exactly as the core sent it', async () => {
    const refusal = { code: 'unauthorized', message: '먼저 로그인해 주세요.' };
    installHost(() => Promise.reject(refusal));
    await expect(pageApi.crops()).rejects.toBe(refusal);
    installHost(() => Promise.reject('Command crops not found'));
    await expect(pageApi.crops()).rejects.toBe('Command crops not found');
  });

  it('turns a missing host and a throwing host into rejections, never into throws', async () => {
    const pending = pageApi.session();
    await expect(pending).rejects.toBeInstanceOf(Error);
    installHost(() => {
      throw new Error('bridge gone');
    });
    await expect(pageApi.session()).rejects.toThrow('bridge gone');
  });
});

describe('framework operations', () => {
  it('checks with the 8 s limit, installs by handle with an event channel, restarts without arguments', async () => {
    const invoke = installHost(async () => null);
    await framework.checkUpdate();
    const onEvent = () => {};
    await framework.downloadAndInstall({ rid: 7, version: '0.2.3' }, onEvent);
    await framework.restart();
    expect(invoke.mock.calls).toStrictEqual([
      ['plugin:updater|check', { timeout: 8000 }],
      ['plugin:updater|download_and_install', { onEvent, rid: 7 }],
      ['plugin:process|restart', {}],
    ]);
  });
});

describe('errorText and isCmdError', () => {
  const cases: [string, unknown, boolean, string][] = [
    ['a command error', { code: 'error', message: '서버 응답을 읽지 못했어요. (HTTP 500)' }, true, '서버 응답을 읽지 못했어요. (HTTP 500)'],
    ['a command error with an empty message', { code: 'error', message: '' }, true, ''],
    ['keys with any values', { code: null, message: 12 }, true, '12'],
    ['only a code', { code: 'error' }, false, '[object Object]'],
    ['only a message', { message: '빠짐' }, false, '[object Object]'],
    ['a plain text', 'invalid args `channelId` for command `live`', false, 'invalid args `channelId` for command `live`'],
    ['an error of the page', new Error('boom'), false, 'boom'],
    ['null', null, false, 'null'],
    ['a number', 42, false, '42'],
  ];
  it.each(cases)('%s', (_, rejection, cmdError, text) => {
    expect(isCmdError(rejection)).toBe(cmdError);
    expect(errorText(rejection)).toBe(text);
  });
});
