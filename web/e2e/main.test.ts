import { describe, expect, it } from 'vitest';
import { ME, OBS_SETUP_MISSING, OBS_STATUS, useJourneys } from './support/journey';
import { deferred } from './support/mockHost';

const env = useJourneys();

const navLabels = (page: import('playwright-core').Page) => page.locator('nav.sidebar .nav-item').allTextContents();

describe('navigation per account flags', () => {
  it.each([
    [false, false, ['방송 찾기', '설정']],
    [true, false, ['방송 찾기', '디스코드 초록불', '설정']],
    [false, true, ['방송 찾기', '허용 관리', '설정']],
    [true, true, ['방송 찾기', '디스코드 초록불', '허용 관리', '설정']],
  ])('discordEnabled %s, admin %s', async (discordEnabled, admin, labels) => {
    const { page } = await env.start((h) => h.answer('session', { ...ME, discordEnabled, admin }));
    await page.locator('.shell').waitFor();
    await expect(page.getByRole('navigation', { name: '메뉴' }).count()).resolves.toBe(1);
    await expect(navLabels(page)).resolves.toEqual(labels);
    // Search and Discord stay built; the allow list and settings exist only while current.
    await expect(page.locator('main.content > .page').count()).resolves.toBe(discordEnabled ? 2 : 1);
  });

  it('moves the current entry and keeps search built but hidden while another page shows', async () => {
    const { page } = await env.start((h) => h.answer('session', { ...ME, discordEnabled: true, admin: true }));
    await page.locator('.shell').waitFor();
    const pages = page.locator('main.content > .page');
    for (const [label, title, count] of [
      ['허용 관리', '허용 관리', 3],
      ['디스코드 초록불', '디스코드 초록불', 2],
      ['설정', '설정', 3],
      ['방송 찾기', '방송 찾기', 2],
    ] as const) {
      await page.getByRole('button', { name: label, exact: true }).click();
      await expect(page.locator('.nav-item[aria-current="page"]').textContent()).resolves.toBe(label);
      await expect(page.locator('.nav-item.active').count()).resolves.toBe(1);
      await expect(pages.count()).resolves.toBe(count);
      await expect(page.locator('main.content > .page:not([hidden]) .page-title').textContent()).resolves.toBe(title);
      await expect(page.locator('main.content > .page:not([hidden])').count()).resolves.toBe(1);
    }
  });
});

describe('OBS pill', () => {
  it.each([
    ['connected', () => OBS_STATUS, 'dot dot-ok', 'OBS 연결됨', '장면: 합방 장면', 'OBS 연결됨'],
    ['connected in studio mode', () => ({ ...OBS_STATUS, studioMode: true, scene: '다음 장면' }), 'dot dot-ok', 'OBS 연결됨', '미리보기: 다음 장면', 'OBS 연결됨'],
    ['set-up needed', () => { throw OBS_SETUP_MISSING; }, 'dot dot-warn', 'OBS 연결 필요', '눌러서 설정해 주세요', OBS_SETUP_MISSING.message],
    ['not reachable', () => { throw { code: 'obs', message: 'OBS가 응답하지 않아요. OBS가 켜져 있는지 확인해 주세요.' }; }, 'dot dot-bad', 'OBS 연결 안 됨', 'OBS가 켜져 있는지 확인해 주세요', 'OBS가 응답하지 않아요. OBS가 켜져 있는지 확인해 주세요.'],
    ['a plain-text failure', () => { throw 'Command obs_status not found'; }, 'dot dot-bad', 'OBS 연결 안 됨', 'OBS가 켜져 있는지 확인해 주세요', 'Command obs_status not found'],
  ])('%s', async (_, answer, dot, first, second, tip) => {
    const { page } = await env.start((h) => h.answer('session', ME).on('obs_status', answer));
    const pill = page.locator('.obs-pill');
    await expect.poll(() => pill.locator('strong').textContent()).toBe(first);
    await expect(pill.locator('.dot').getAttribute('class')).resolves.toBe(dot);
    await expect(pill.locator('.obs-pill-text > span').textContent()).resolves.toBe(second);
    await expect(pill.getAttribute('title')).resolves.toBe(tip);
  });

  it('waits grey with one line before the first answer, and a click shows the settings page', async () => {
    const status = deferred();
    const { page } = await env.start((h) => h.answer('session', ME).on('obs_status', () => status.promise));
    const pill = page.locator('.obs-pill');
    await pill.waitFor();
    await expect(pill.locator('.dot').getAttribute('class')).resolves.toBe('dot dot-wait');
    await expect(pill.locator('.obs-pill-text').textContent()).resolves.toBe('OBS 확인 중…');
    await expect(pill.getAttribute('title')).resolves.toBe('OBS 확인 중…');
    await pill.click();
    await expect(page.locator('.nav-item.active').textContent()).resolves.toBe('설정');
    status.resolve(OBS_STATUS);
  });
});

describe('account line', () => {
  it('shows the name, the admin badge and the version from app_info', async () => {
    const { page, host } = await env.start((h) => h.answer('session', { ...ME, admin: true }));
    const line = page.locator('.me-line');
    await expect.poll(() => line.locator('.app-version').count()).toBe(1);
    await expect(line.locator('.ellipsis').textContent()).resolves.toBe(ME.channelName);
    await expect(line.locator('.badge').getAttribute('class')).resolves.toBe('badge badge-admin');
    await expect(line.locator('.badge').textContent()).resolves.toBe('관리자');
    await expect(line.locator('.app-version').textContent()).resolves.toBe('v0.2.2');
    expect(host.argsOf('app_info')).toEqual([{}]);
  });

  it('leaves the version out when app_info fails, and shows no badge for other accounts', async () => {
    const { page, host } = await env.start((h) => h.answer('session', ME).reject('app_info', 'Command app_info not found'));
    await page.locator('.me-line').waitFor();
    await expect.poll(() => host.count('app_info')).toBe(1);
    await expect(page.locator('.me-line').textContent()).resolves.toBe(ME.channelName);
  });

  it('renders server texts as text, never as markup', async () => {
    const name = '<img src=x onerror=alert(1)>';
    const { page } = await env.start((h) =>
      h.answer('session', { ...ME, channelName: name }).answer('obs_status', { ...OBS_STATUS, scene: '<b>장면</b>' }),
    );
    await expect.poll(() => page.locator('.me-line .ellipsis').textContent()).toBe(name);
    await expect.poll(() => page.locator('.obs-pill-text > span').textContent()).toBe('장면: <b>장면</b>');
    expect(await page.locator('.me-line img, .obs-pill b').count()).toBe(0);
  });
});

describe('layout', () => {
  it('keeps the sidebar at 228px and never scrolls the window', async () => {
    const { page } = await env.start((h) => h.answer('session', { ...ME, channelName: '아주 긴 채널 이름 '.repeat(10) }));
    await page.locator('.shell').waitFor();
    const box = await page.locator('nav.sidebar').boundingBox();
    expect(box?.width).toBe(228);
    const overflow = await page.evaluate(() => [document.documentElement.scrollHeight, document.documentElement.scrollWidth]);
    expect(overflow).toEqual([780, 1180]);
    // A long name is cut to one line.
    const name = await page.locator('.me-line .ellipsis').boundingBox();
    expect(name!.height).toBeLessThan(25);
  });

  it.each([
    [1041, 'side by side'],
    [1040, 'stacked'],
  ])('at a page area %ipx wide the search page is %s', async (width, layout) => {
    const { page } = await env.start((h) => h.answer('session', ME), { width });
    await page.locator('.shell').waitFor();
    const list = (await page.locator('.split-list').boundingBox())!;
    const detail = (await page.locator('.split-detail').boundingBox())!;
    if (layout === 'stacked') {
      expect(detail.x).toBe(list.x);
      expect(detail.y).toBeGreaterThanOrEqual(list.y + list.height);
    } else {
      expect(detail.x).toBe(list.x + list.width);
      expect(list.width).toBe(380);
    }
  });
});
