import { describe, expect, it } from 'vitest';
import { ME, useJourneys } from './support/journey';
import { deferred, type MockHost } from './support/mockHost';

const env = useJourneys();

const UPDATE = { rid: 21, currentVersion: '0.2.2', version: '0.2.3', date: null, body: '고침', rawJson: {} };
const SIX_HOURS = 6 * 60 * 60 * 1000;

/** A download that hands its event channel to the test and ends when the test says so. */
function scriptedDownload(host: MockHost) {
  const channel = deferred<unknown>();
  const end = deferred<null>();
  host.on('plugin:updater|download_and_install', (args) => {
    channel.resolve(args.onEvent);
    return end.promise;
  });
  return { channel: channel.promise, end };
}

describe('update at start-up', () => {
  it('shows the percentage of a download with a length, then restarts', async () => {
    let download!: ReturnType<typeof scriptedDownload>;
    const { page, host } = await env.start((h) => {
      h.answer('plugin:updater|check', UPDATE).answer('plugin:process|restart', null);
      download = scriptedDownload(h);
    });
    const channel = await download.channel;
    expect(host.argsOf('plugin:updater|download_and_install')[0]).toEqual({ onEvent: channel, rid: 21 });
    const bar = page.getByRole('progressbar');
    const caption = page.locator('.login-card p.small');

    await host.emit(channel, { event: 'Started', data: { contentLength: 1000 } });
    await expect.poll(() => caption.textContent()).toBe('0%');
    await host.emit(channel, { event: 'Progress', data: { chunkLength: 333 } });
    await expect.poll(() => caption.textContent()).toBe('33%');
    await expect(bar.getAttribute('aria-valuenow')).resolves.toBe('33');
    await expect(bar.locator('.progress-bar').getAttribute('style')).resolves.toBe('width: 33%;');
    await host.emit(channel, { event: 'Progress', data: { chunkLength: 900 } });
    await expect.poll(() => caption.textContent()).toBe('100%');
    await host.emit(channel, { event: 'Finished' });
    expect(host.count('plugin:process|restart')).toBe(0);
    download.end.resolve(null);
    await expect.poll(() => host.argsOf('plugin:process|restart')).toEqual([{}]);
    await expect(page.locator('.login-card p.muted').first().textContent()).resolves.toBe(
      '새 버전을 받고 있어요. 끝나면 앱이 저절로 다시 켜져요.',
    );
    expect(host.count('session')).toBe(0);
  });

  it('without a content length keeps the sliding bar and "받는 중…" throughout', async () => {
    let download!: ReturnType<typeof scriptedDownload>;
    const { page, host } = await env.start((h) => {
      h.answer('plugin:updater|check', UPDATE);
      download = scriptedDownload(h);
    });
    const channel = await download.channel;
    await host.emit(channel, { event: 'Started', data: {} });
    await host.emit(channel, { event: 'Progress', data: { chunkLength: 4096 } });
    const bar = page.getByRole('progressbar');
    await expect(bar.locator('.progress-bar').getAttribute('class')).resolves.toBe('progress-bar progress-indeterminate');
    await expect(bar.getAttribute('aria-valuenow')).resolves.toBeNull();
    await expect(page.locator('.login-card p.small').textContent()).resolves.toBe('받는 중…');
    download.end.resolve(null);
  });

  it.each([
    ['the download fails', (h: MockHost) => h.reject('plugin:updater|download_and_install', 'signature verification failed')],
    ['the restart fails', (h: MockHost) => h.answer('plugin:updater|download_and_install', null).reject('plugin:process|restart', 'restart refused')],
  ])('when %s, shows the failure and goes on with the running version', async (_, script) => {
    const { page, host } = await env.start((h) => {
      h.answer('plugin:updater|check', UPDATE).answer('session', ME);
      script(h);
    });
    const failure = page.locator('.login-card .msg-error');
    await failure.waitFor();
    const text = await failure.textContent();
    expect(text).toMatch(/^업데이트하지 못했어요: (signature verification failed|restart refused)$/);
    expect(host.count('session')).toBe(0);
    await page.getByRole('button', { name: '지금 버전으로 계속' }).click();
    await page.locator('.shell').waitFor();
    expect(host.count('session')).toBe(1);
    // An update found at start-up never becomes the sidebar's offer.
    expect(await page.locator('.update-btn').count()).toBe(0);
  });
});

describe('update re-check', () => {
  it('runs every six hours and only offers the update in the sidebar; the entry installs it', async () => {
    let download!: ReturnType<typeof scriptedDownload>;
    const { page, host } = await env.start((h) => {
      h.answer('session', ME).answer('plugin:updater|check', null);
      download = scriptedDownload(h);
    });
    await page.locator('.shell').waitFor();
    host.answer('plugin:updater|check', UPDATE);
    await page.clock.runFor(SIX_HOURS - 1000);
    expect(host.count('plugin:updater|check')).toBe(1);
    await page.clock.runFor(1000);
    const entry = page.locator('.update-btn');
    await entry.waitFor();
    await expect(entry.textContent()).resolves.toBe('새 버전 0.2.3 업데이트');
    await expect(entry.getAttribute('title')).resolves.toBe('받아서 설치하고 앱을 다시 켜요');
    await expect(entry.getAttribute('class')).resolves.toBe('btn btn-primary update-btn');
    expect(host.count('plugin:updater|download_and_install')).toBe(0);
    await entry.click();
    await expect.poll(() => page.locator('.login-card h1').textContent()).toBe('새 버전 0.2.3');
    const channel = await download.channel;
    expect(host.argsOf('plugin:updater|download_and_install')[0]).toEqual({ onEvent: channel, rid: 21 });
    download.end.reject('disk full');
    await page.getByRole('button', { name: '지금 버전으로 계속' }).click();
    // The offer stays for the rest of the page's life.
    await page.locator('.update-btn').waitFor();
  });

  it('an offer found on the sign-in screen shows once the main screen is shown', async () => {
    const { page, host } = await env.start((h) => h.answer('plugin:updater|check', null).answer('login', ME));
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).waitFor();
    host.answer('plugin:updater|check', UPDATE);
    await page.clock.runFor(SIX_HOURS);
    await expect.poll(() => host.count('plugin:updater|check')).toBe(2);
    expect(await page.locator('.update-btn').count()).toBe(0);
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).click();
    await page.locator('.update-btn').waitFor();
  });

  it('a failing re-check leaves an earlier offer in place', async () => {
    const { page, host } = await env.start((h) => h.answer('session', ME).answer('plugin:updater|check', null));
    await page.locator('.shell').waitFor();
    host.answer('plugin:updater|check', UPDATE);
    await page.clock.runFor(SIX_HOURS);
    await page.locator('.update-btn').waitFor();
    host.reject('plugin:updater|check', 'timeout');
    await page.clock.runFor(SIX_HOURS);
    await expect.poll(() => host.count('plugin:updater|check')).toBe(3);
    await expect(page.locator('.update-btn').textContent()).resolves.toBe('새 버전 0.2.3 업데이트');
  });
});
