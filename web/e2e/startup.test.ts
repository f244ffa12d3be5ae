import { describe, expect, it } from 'vitest';
import { ME, OBS_STATUS, useJourneys } from './support/journey';
import { deferred, type MockHost } from './support/mockHost';

const env = useJourneys();

const UPDATE = { rid: 11, currentVersion: '0.2.2', version: '0.2.3', date: null, body: null, rawJson: {} };
const NETWORK = { code: 'error', message: '서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요. (connection refused)' };

describe('start-up routing', () => {
  it('with an update found installs it at once and never asks for the session', async () => {
    const install = deferred();
    const { page, host } = await env.start((h) =>
      h.answer('plugin:updater|check', UPDATE).on('plugin:updater|download_and_install', () => install.promise),
    );
    await expect.poll(() => page.locator('.login-card h1').textContent()).toBe('새 버전 0.2.3');
    expect(host.argsOf('plugin:updater|check')).toEqual([{ timeout: 8000 }]);
    expect(host.count('session')).toBe(0);
    install.resolve(null);
  });

  it.each([
    ['the check answers null', (h: MockHost) => h.answer('plugin:updater|check', null)],
    ['the check fails', (h: MockHost) => h.reject('plugin:updater|check', 'error sending request')],
  ])('without an update (%s) restores the session: none stored shows the sign-in screen', async (_, script) => {
    const { page, host } = await env.start(script);
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).waitFor();
    expect(host.commands()).toEqual(['plugin:updater|check', 'session']);
    expect(await page.locator('.msg').count()).toBe(0);
  });

  it('a stored sign-in loads crops, voice links and prefs together and then shows the main screen', async () => {
    const loads = deferred();
    const { page, host } = await env.start((h) =>
      h
        .answer('session', { ...ME, discordEnabled: true })
        .on('crops', () => loads.promise.then(() => ({})))
        .on('voice_links', () => loads.promise.then(() => ({})))
        .on('prefs', () => loads.promise.then(() => ({ quality: '720', sound: true })))
        .answer('obs_status', OBS_STATUS),
    );
    await expect.poll(() => host.count('prefs')).toBe(1);
    // All three run at once; until they end the loading spinner stays.
    expect(host.count('crops')).toBe(1);
    expect(host.count('voice_links')).toBe(1);
    await expect(page.locator('.center-screen .spinner').isVisible()).resolves.toBe(true);
    expect(await page.locator('.shell').count()).toBe(0);
    loads.resolve(null);
    await page.locator('.shell').waitFor();
    await expect.poll(() => page.locator('.obs-pill').textContent()).toContain('장면: 합방 장면');
  });

  it('failing loads fall back silently, an unauthorized one included, and voice links need Discord', async () => {
    const { page, host } = await env.start((h) =>
      h
        .answer('session', ME)
        .reject('crops', { code: 'unauthorized', message: '먼저 로그인해 주세요.' })
        .reject('prefs', 'Command prefs not found'),
    );
    await page.locator('.shell').waitFor();
    expect(host.count('voice_links')).toBe(0);
    expect(await page.locator('.msg').count()).toBe(0);
  });

  it('a failing session shows the offline screen; the retry asks only the session again', async () => {
    let attempts = 0;
    const { page, host } = await env.start((h) =>
      h.on('session', () => {
        attempts += 1;
        if (attempts === 1) throw NETWORK;
        return null;
      }),
    );
    await page.getByRole('heading', { name: '서버에 연결하지 못했어요' }).waitFor();
    await expect(page.locator('.login-card p.muted').textContent()).resolves.toBe(NETWORK.message);
    await page.getByRole('button', { name: '다시 시도' }).click();
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).waitFor();
    expect(host.commands()).toEqual(['plugin:updater|check', 'session', 'session']);
  });

  it('a plain-text session rejection is shown word for word', async () => {
    const { page } = await env.start((h) => h.reject('session', '<b>not html</b>'));
    await page.getByRole('heading', { name: '서버에 연결하지 못했어요' }).waitFor();
    await expect(page.locator('.login-card p.muted').textContent()).resolves.toBe('<b>not html</b>');
    expect(await page.locator('.login-card b').count()).toBe(0);
  });
});
