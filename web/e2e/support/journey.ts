// One browser per test file, one fresh context per journey: ko-KR, Asia/Seoul, the window's opening
// size, a paused clock, the scripted host. Each journey ends by checking that the page logged no
// error, broke no security rule and asked for nothing but its own files and images.
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { MockHost, PAGE_SIDE } from './mockHost';
import { servePage, type PageServer } from './server';

export const T0 = new Date('2026-03-15T05:00:00Z').getTime();
const CLOCK_PAUSE_AHEAD_MS = 5 * 60 * 1000;

export const ME = {
  channelId: 'ch-me',
  channelName: '테스트 스트리머',
  admin: false,
  discordEnabled: false,
  discord: null,
  botInviteUrl: null,
};

export const OBS_STATUS = {
  obsVersion: '30.2.3',
  websocketVersion: '5.5.4',
  scene: '합방 장면',
  studioMode: false,
  canvasWidth: 1920,
  canvasHeight: 1080,
};

export const OBS_SETUP_MISSING = { code: 'obs-setup', message: '먼저 설정에서 OBS를 연결해 주세요.' };

type Options = { width?: number; height?: number };

export type Journey = { page: Page; host: MockHost; context: BrowserContext };

/** The calls a page makes that reach no command: they must be only its own files and pictures. */
function foreignRequest(origin: string, type: string, url: string): boolean {
  if (type === 'image') return false;
  if (!['document', 'script', 'stylesheet'].includes(type)) return true;
  return !url.startsWith(origin + '/');
}

export function useJourneys() {
  let browser: Browser;
  let server: PageServer;
  let open: { journey: Journey; problems: string[] } | null = null;

  beforeAll(async () => {
    server = await servePage();
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  afterEach(async () => {
    if (!open) return;
    const { journey, problems } = open;
    open = null;
    const violations = await journey.page.evaluate(() => (window as unknown as { __cspViolations: string[] }).__cspViolations);
    await journey.context.close();
    expect([...problems, ...violations.map((v) => `policy violation: ${v}`)]).toEqual([]);
  });

  /** Opens the page with the host scripted by `script`; the defaults are a signed-out start without update. */
  async function start(script: (host: MockHost) => void = () => {}, options: Options = {}): Promise<Journey> {
    const context = await browser.newContext({
      locale: 'ko-KR',
      timezoneId: 'Asia/Seoul',
      viewport: { width: options.width ?? 1180, height: options.height ?? 780 },
    });
    const page = await context.newPage();
    const host = new MockHost(page)
      .reject('plugin:updater|check', 'Command plugin:updater|check not found')
      .answer('session', null)
      .answer('app_info', { version: '0.2.2', server: 'https://parvel.test' })
      .answer('crops', {})
      .answer('voice_links', {})
      .answer('prefs', { quality: '1080', sound: false })
      .reject('obs_status', OBS_SETUP_MISSING)
      .answer('logout', null)
      .answer('cancel_wait', null);
    script(host);

    const problems: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`);
    });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('request', (r) => {
      if (foreignRequest(server.origin, r.resourceType(), r.url())) problems.push(`request: ${r.resourceType()} ${r.url()}`);
    });

    await page.exposeFunction('__hostCall', (cmd: string, args: Record<string, unknown>) => host.dispatch(cmd, args));
    await page.addInitScript(PAGE_SIDE);
    // The installed clock runs until paused; on a loaded machine seconds can pass before the pause,
    // and a pause behind the clock's time is refused, so it lands well ahead.
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + CLOCK_PAUSE_AHEAD_MS);
    const journey = { page, host, context };
    open = { journey, problems };
    await page.goto(server.origin + '/');
    return journey;
  }

  /** Hands over what the watch has seen so far and forgets it (for a journey that provokes a fault). */
  async function takeProblems(): Promise<string[]> {
    if (!open) return [];
    const violations = await open.journey.page.evaluate(() => {
      const seen = (window as unknown as { __cspViolations: string[] }).__cspViolations;
      return seen.splice(0, seen.length);
    });
    return [...open.problems.splice(0, open.problems.length), ...violations.map((v) => `policy violation: ${v}`)];
  }

  return { start, takeProblems };
}
