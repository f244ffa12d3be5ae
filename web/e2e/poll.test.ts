import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { ME, OBS_STATUS, useJourneys } from './support/journey';
import { deferred, type MockHost } from './support/mockHost';

const env = useJourneys();

const setVisibility = (page: Page, state: 'visible' | 'hidden') =>
  page.evaluate((s) => (window as unknown as { __setVisibility: (v: string) => void }).__setVisibility(s), state);

/** Gives a call the page might still make time to arrive (real time; the page's clock is paused), then counts. */
async function settledCount(page: Page, host: MockHost, cmd: string) {
  await new Promise((r) => setTimeout(r, 300));
  await page.evaluate(() => 0);
  return host.count(cmd);
}

describe('OBS status poll', () => {
  it('asks at once, every 5 s while visible, never while hidden, and at once on becoming visible', async () => {
    const { page, host } = await env.start((h) => h.answer('session', ME).answer('obs_status', OBS_STATUS));
    await page.locator('.shell').waitFor();
    await expect.poll(() => host.count('obs_status')).toBe(1);
    await page.clock.runFor(4999);
    expect(await settledCount(page, host, 'obs_status')).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => host.count('obs_status')).toBe(2);

    await setVisibility(page, 'hidden');
    await page.clock.runFor(10_000);
    expect(await settledCount(page, host, 'obs_status')).toBe(2);
    await setVisibility(page, 'visible');
    await expect.poll(() => host.count('obs_status')).toBe(3);
    // The timer kept its beat while hidden: the next tick is at 15 s after the first one.
    await page.clock.runFor(5000);
    await expect.poll(() => host.count('obs_status')).toBe(4);
    expect(host.argsOf('obs_status').every((a) => Object.keys(a).length === 0)).toBe(true);
  });

  it('never runs two calls at once: ticks and visibility during a call are dropped, not queued', async () => {
    const calls: ReturnType<typeof deferred>[] = [];
    const { page, host } = await env.start((h) =>
      h.answer('session', ME).on('obs_status', () => {
        const call = deferred();
        calls.push(call);
        return call.promise;
      }),
    );
    await expect.poll(() => host.count('obs_status')).toBe(1);
    await page.clock.runFor(15_000);
    await setVisibility(page, 'hidden');
    await setVisibility(page, 'visible');
    expect(await settledCount(page, host, 'obs_status')).toBe(1);
    // The pill keeps waiting until the running call ends.
    await expect(page.locator('.obs-pill-text').textContent()).resolves.toBe('OBS 확인 중…');
    calls[0].resolve(OBS_STATUS);
    await expect.poll(() => page.locator('.obs-pill strong').textContent()).toBe('OBS 연결됨');
    expect(await settledCount(page, host, 'obs_status')).toBe(1);
    await page.clock.runFor(5000);
    await expect.poll(() => host.count('obs_status')).toBe(2);
    // A failure replaces the status, and the pill shows the previous answer until it arrives.
    await expect(page.locator('.obs-pill strong').textContent()).resolves.toBe('OBS 연결됨');
    calls[1].reject({ code: 'obs', message: 'OBS에 연결하지 못했어요.' });
    await expect.poll(() => page.locator('.obs-pill strong').textContent()).toBe('OBS 연결 안 됨');
  });

  it('stops when the main screen goes and starts again at once on the next entry', async () => {
    const { page, host } = await env.start((h) => h.answer('session', ME).answer('obs_status', OBS_STATUS).answer('login', ME));
    await expect.poll(() => page.locator('.obs-pill strong').textContent()).toBe('OBS 연결됨');
    await page.getByRole('button', { name: '설정', exact: true }).click();
    await page.locator('.narrow-page').getByRole('button', { name: '로그아웃' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: '로그아웃' }).click();
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).waitFor();
    await page.clock.runFor(30_000);
    await setVisibility(page, 'hidden');
    await setVisibility(page, 'visible');
    expect(await settledCount(page, host, 'obs_status')).toBe(1);

    host.reject('obs_status', { code: 'obs-setup', message: '먼저 설정에서 OBS를 연결해 주세요.' });
    const versionCalls = host.count('app_info');
    const status = deferred();
    host.on('obs_status', () => status.promise);
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).click();
    await expect.poll(() => host.count('obs_status')).toBe(2);
    // The record outlived the sign-out: the last answer shows until the new poll answers.
    await expect(page.locator('.obs-pill strong').textContent()).resolves.toBe('OBS 연결됨');
    status.reject({ code: 'obs-setup', message: '먼저 설정에서 OBS를 연결해 주세요.' });
    await expect.poll(() => page.locator('.obs-pill strong').textContent()).toBe('OBS 연결 필요');
    // The new sidebar asked for the version once more.
    expect(host.count('app_info')).toBe(versionCalls + 1);
  });
});
