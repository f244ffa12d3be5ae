import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { hit, liveInfo, openDetail, search, serveImages } from './support/channels';
import { ME, OBS_SETUP_MISSING, OBS_STATUS, useJourneys } from './support/journey';
import { deferred, type MockHost } from './support/mockHost';

const env = useJourneys();

const PLAY_URL = 'https://parvel.test/play?k=SECRET-KEY-123&ch=a&q=720&sound=1';
const CROP = { left: 480, top: 270, right: 480, bottom: 270 };

async function detailOf(live: (args: Record<string, unknown>) => unknown, more: (h: MockHost) => void = () => {}) {
  const journey = await env.start((h) => {
    h.answer('session', ME).answer('obs_status', OBS_STATUS).answer('search', [hit('a')]).on('live', live);
    more(h);
  });
  await serveImages(journey.context);
  await openDetail(journey.page);
  return journey;
}

const button = (page: Page, name: string) => page.locator('.detail').getByRole('button', { name, exact: true });
const cropSection = (page: Page) => page.locator('.crop-section');

describe('channel detail variants', () => {
  type Case = {
    live: () => unknown;
    badge: [string, string] | null;
    sub: string;
    box: [string, string] | null; // the placeholder box's line
    under: [string, string] | null; // the notice under a shown still
    add: boolean;
    draw: boolean;
    refresh: boolean;
  };
  const cases: [string, Case][] = [
    ['on air with a still', {
      live: () => liveInfo('a'), badge: ['badge badge-live', '방송 중'], sub: '오늘의 방송 · 시청자 1.2만명',
      box: null, under: null, add: true, draw: true, refresh: true,
    }],
    ['on air without title or viewer count', {
      live: () => liveInfo('a', { title: null, viewers: null }), badge: ['badge badge-live', '방송 중'], sub: '(제목 없음)',
      box: null, under: null, add: true, draw: true, refresh: true,
    }],
    ['off air', {
      live: () => liveInfo('a', { live: false, title: null, viewers: null }), badge: ['badge badge-muted', '꺼짐'], sub: '팔로워 1,234',
      box: ['msg msg-muted', '지금은 방송이 꺼져 있어요. 넣어 두면 방송이 켜질 때 저절로 나와요.'], under: null, add: true, draw: false, refresh: false,
    }],
    ['adult, with a still', {
      live: () => liveInfo('a', { blocked: 'adult' }), badge: ['badge badge-live', '방송 중'], sub: '오늘의 방송 · 시청자 1.2만명',
      box: null, under: ['msg msg-error', '19세 방송이라 띄울 수 없어요.'], add: false, draw: true, refresh: true,
    }],
    ['drm, without a still', {
      live: () => liveInfo('a', { blocked: 'drm', thumbnail: null }), badge: ['badge badge-live', '방송 중'], sub: '오늘의 방송 · 시청자 1.2만명',
      box: ['msg msg-error', '보호된 방송이라 띄울 수 없어요.'], under: null, add: false, draw: true, refresh: true,
    }],
    ['another blocked value', {
      live: () => liveInfo('a', { blocked: 'geo', thumbnail: null }), badge: ['badge badge-live', '방송 중'], sub: '오늘의 방송 · 시청자 1.2만명',
      box: ['msg msg-error', '방송 중인데 영상 주소를 받지 못했어요. 잠시 뒤 다시 확인해 주세요.'], under: null, add: true, draw: true, refresh: true,
    }],
    ['on air without a still', {
      live: () => liveInfo('a', { thumbnail: null }), badge: ['badge badge-live', '방송 중'], sub: '오늘의 방송 · 시청자 1.2만명',
      box: ['msg msg-muted', '정지 화면이 없어요.'], under: null, add: true, draw: true, refresh: true,
    }],
    ['the live call failed', {
      live: () => { throw { code: 'error', message: '서버 응답을 읽지 못했어요. (HTTP 502)' }; }, badge: null, sub: '팔로워 1,234',
      box: ['msg msg-error', '서버 응답을 읽지 못했어요. (HTTP 502)'], under: null, add: true, draw: false, refresh: false,
    }],
  ];

  it.each(cases)('%s', async (_, c) => {
    const { page } = await detailOf(c.live);
    await expect.poll(() => page.locator('.crop-section .spinner').count()).toBe(0);
    const badges = page.locator('.detail-title .badge');
    await expect(badges.evaluateAll((b) => b.map((x) => [x.className, x.textContent]))).resolves.toEqual(c.badge ? [c.badge] : []);
    await expect(page.locator('.detail-title > .muted').textContent()).resolves.toBe(c.sub);
    const box = cropSection(page).locator('.thumb-empty .msg');
    if (c.box) await expect(box.evaluate((m) => [m.className, m.textContent])).resolves.toEqual(c.box);
    else await expect.poll(() => cropSection(page).locator('.thumb img').count()).toBe(1);
    const under = cropSection(page).locator(':scope > .msg');
    await expect(under.evaluateAll((m) => m.map((x) => [x.className, x.textContent]))).resolves.toEqual(c.under ? [c.under] : []);
    await expect(button(page, 'OBS에 넣기').isEnabled()).resolves.toBe(c.add);
    await expect(button(page, '네모로 지정').isEnabled()).resolves.toBe(c.draw);
    await expect(button(page, 'OBS에서 자른 모양 가져오기').isEnabled()).resolves.toBe(true);
    await expect(button(page, '새 화면').count()).resolves.toBe(c.refresh ? 1 : 0);
    await expect(cropSection(page).locator('.section-head .badge').textContent()).resolves.toBe('없음');
    await expect(button(page, '기억 지우기').count()).resolves.toBe(0);
  });

  it('on air without a still: drawing answers that a still is needed', async () => {
    const { page } = await detailOf(() => liveInfo('a', { thumbnail: null }));
    await button(page, '네모로 지정').click();
    await expect
      .poll(() => cropSection(page).locator(':scope > .msg').textContent())
      .toBe('방송 중일 때만 그릴 수 있어요. 방송 정지 화면 위에 네모를 그려야 해요.');
    await expect(button(page, '이 영역 저장').count()).resolves.toBe(0);
  });

  it('shows a spinner in the picture box while the live answer is on its way', async () => {
    const live = deferred();
    const { page } = await detailOf(() => live.promise);
    await expect(cropSection(page).locator('.thumb-empty .spinner').count()).resolves.toBe(1);
    await expect(page.locator('.detail-title .badge').count()).resolves.toBe(0);
    live.resolve(liveInfo('a'));
    await expect.poll(() => cropSection(page).locator('.thumb img').count()).toBe(1);
  });

  it('opens the channel page on CHZZK through open_link, and shows nothing when that fails', async () => {
    const { page, host } = await detailOf(() => liveInfo('a'), (h) => h.reject('open_link', { code: 'error', message: '열 수 없는 주소예요.' }));
    await button(page, '치지직에서 보기').click();
    await expect.poll(() => host.argsOf('open_link')).toEqual([{ url: 'https://chzzk.naver.com/a' }]);
    await new Promise((r) => setTimeout(r, 100));
    await expect(page.locator('.detail .msg').count()).resolves.toBe(0);
  });
});

describe('OBS에 넣기', () => {
  it('starts from the preferences, sends the chosen quality, sound and no crop, and writes the choice back', async () => {
    const added = deferred();
    const { page, host } = await detailOf(
      () => liveInfo('a'),
      (h) => h.answer('prefs', { quality: '720', sound: true }).on('obs_add', () => added.promise).answer('search', [hit('a', { live: true }), hit('b')]),
    );
    await expect(page.locator('.add-bar select').inputValue()).resolves.toBe('720');
    await expect(page.locator('.add-bar select option').allTextContents()).resolves.toEqual(['1080p', '720p', '480p']);
    await expect(page.locator('.toggle input').isChecked()).resolves.toBe(true);
    await expect(page.locator('.detail > p.muted.small').textContent()).resolves.toBe(
      '상대 방송 소리가 OBS로 들어가요. 디스코드로 같이 듣고 있다면 소리가 겹칠 수 있어요.',
    );
    await page.locator('.add-bar select').selectOption('480');
    await page.locator('.toggle').click();
    await expect(page.locator('.detail > p.muted.small').count()).resolves.toBe(0);

    const polls = host.count('obs_status');
    await button(page, 'OBS에 넣기').click();
    await expect.poll(() => page.locator('.detail > .msg').textContent()).toBe('OBS에 넣는 중…');
    await expect(page.locator('.add-bar .btn-primary').isDisabled()).resolves.toBe(true);
    await expect(page.locator('.add-bar .btn-primary .spinner-small').count()).resolves.toBe(1);
    expect(host.argsOf('obs_add')).toEqual([{ channelId: 'a', channelName: '채널 a', quality: '480', sound: false, crop: null }]);
    added.resolve({ scene: '합방 장면', inputName: '방송 - 채널 a', slot: 2, cropped: false });
    await expect
      .poll(() => page.locator('.detail > .msg-ok').textContent())
      .toBe("'합방 장면' 장면 오른쪽 아래 2번째 칸에 '방송 - 채널 a'을(를) 작게 넣었어요. 캐릭터만 보이게 하려면 아래 '캐릭터 영역'에서 네모를 그려 주세요.");
    await expect.poll(() => host.count('obs_status')).toBe(polls + 1);

    // The next detail starts with the choice that went into OBS.
    await page.locator('.rows .row').nth(1).click();
    await expect.poll(() => page.locator('.detail-title h2 .ellipsis').textContent()).toBe('채널 b');
    await expect(page.locator('.add-bar select').inputValue()).resolves.toBe('480');
    await expect(page.locator('.toggle input').isChecked()).resolves.toBe(false);
  });

  it('sends the saved crop and says it was cut when the answer says cropped', async () => {
    const { page, host } = await detailOf(
      () => liveInfo('a'),
      (h) => h.answer('crops', { a: CROP }).answer('obs_add', { scene: 'S', inputName: '방송 - 채널 a 2', slot: 1, cropped: true }),
    );
    await button(page, 'OBS에 넣기').click();
    await expect
      .poll(() => page.locator('.detail > .msg-ok').textContent())
      .toBe("'S' 장면 오른쪽 아래 1번째 칸에 '방송 - 채널 a 2'을(를) 캐릭터 영역대로 잘라서 넣었어요.");
    expect(host.argsOf('obs_add')).toEqual([{ channelId: 'a', channelName: '채널 a', quality: '1080', sound: false, crop: CROP }]);
  });

  it.each([
    ['obs-setup: no text, a fresh status and the warning with its way to the settings', 'obs-setup', 'OBS 연결이 아직 없어요. '],
    ['obs: the failure text under the button', 'obs', '지금 OBS에 연결되지 않아요. '],
  ])('%s', async (_, code, warning) => {
    const failure = { code, message: code === 'obs' ? '같은 이름의 소스가 너무 많아요. OBS에서 이름을 정리해 주세요.' : OBS_SETUP_MISSING.message };
    let status: () => unknown = () => OBS_STATUS;
    const { page, host } = await detailOf(
      () => liveInfo('a'),
      (h) => h.on('obs_status', () => status()).reject('obs_add', failure),
    );
    await expect.poll(() => page.locator('.obs-pill strong').textContent()).toBe('OBS 연결됨');
    await expect(page.locator('.detail > .msg-warn').count()).resolves.toBe(0);
    status = () => {
      throw failure;
    };
    const polls = host.count('obs_status');
    await button(page, 'OBS에 넣기').click();
    if (code === 'obs-setup') {
      await expect.poll(() => host.count('obs_status')).toBe(polls + 1);
      await expect.poll(() => page.locator('.detail > .msg-warn').textContent()).toBe(warning + '설정에서 OBS 연결하기');
      await expect(page.locator('.detail > .msg:not(.msg-warn)').count()).resolves.toBe(0);
      await page.locator('.detail > .msg-warn .link').click();
      await expect(page.locator('.nav-item.active').textContent()).resolves.toBe('설정');
    } else {
      await expect.poll(() => page.locator('.detail > .msg-error').textContent()).toBe(failure.message);
      expect(host.count('obs_status')).toBe(polls);
      // The warning follows the poll: after the next refresh the status is the failure.
      await page.clock.runFor(5000);
      await expect.poll(() => page.locator('.detail > .msg-warn').textContent()).toBe(warning + '설정에서 OBS 연결하기');
    }
    await expect(page.locator('.add-bar .btn-primary').isEnabled()).resolves.toBe(true);
  });
});

describe('주소 복사', () => {
  it('writes the play URL to the clipboard and never shows it', async () => {
    const { page, host, context } = await detailOf(
      () => liveInfo('a'),
      (h) => h.answer('prefs', { quality: '720', sound: true }).answer('play_url', PLAY_URL),
    );
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await button(page, '주소 복사').click();
    await expect
      .poll(() => page.locator('.detail > .msg-ok').textContent())
      .toBe(
        'OBS 주소를 복사했어요. OBS에서 브라우저 소스를 만들고 URL에 붙여 넣은 뒤 너비 1920 · 높이 1080으로 두세요. 이 주소에는 내 열쇠가 들어 있으니 다른 사람에게 보이지 않게 해 주세요.',
      );
    expect(host.argsOf('play_url')).toEqual([{ channelId: 'a', quality: '720', sound: true }]);
    await expect(page.evaluate(() => navigator.clipboard.readText())).resolves.toBe(PLAY_URL);
    const shown = await page.evaluate(() => document.documentElement.outerHTML + document.title);
    expect(shown).not.toContain('SECRET-KEY-123');
    // Copying changes no preference.
    expect(host.count('obs_add')).toBe(0);
  });

  it.each([
    ['play_url fails', (h: MockHost) => h.reject('play_url', { code: 'error', message: '알 수 없는 오류' }), '알 수 없는 오류', true],
    ['the clipboard refuses', (h: MockHost) => h.answer('play_url', PLAY_URL), null, false],
  ])('%s: an error line under the add bar', async (_, script, text, grant) => {
    const { page, context } = await detailOf(() => liveInfo('a'), script);
    if (grant) await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    else await page.evaluate(() => {
      // A clipboard that refuses every write, as a web view may.
      const refuse = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
      Object.defineProperty(navigator, 'clipboard', { value: { write: refuse, writeText: refuse } });
    });
    await button(page, '주소 복사').click();
    await expect.poll(() => page.locator('.detail > .msg-error').textContent()).toBe(text ?? 'Write permission denied.');
    await expect(page.locator('.detail').textContent()).resolves.not.toContain('SECRET-KEY-123');
  });

  it('an unauthorized play_url returns to the sign-in screen', async () => {
    const { page } = await detailOf(() => liveInfo('a'), (h) => h.reject('play_url', { code: 'unauthorized', message: '먼저 로그인해 주세요.' }));
    await button(page, '주소 복사').click();
    await expect.poll(() => page.locator('.login-card').count()).toBe(1);
  });
});

describe('stills', () => {
  it('fetches a fresh still on "새 화면" and when drawing starts; a data: still is used as it is', async () => {
    const { page, context } = await env.start((h) =>
      h.answer('session', ME).answer('search', [hit('a'), hit('b')]).on('live', (a) =>
        a.channelId === 'a' ? liveInfo('a', { thumbnail: 'https://img.test/still-16x9.svg?w=1' }) : liveInfo('b', { thumbnail: DATA_STILL }),
      ),
    );
    const seen = await serveImages(context);
    await search(page, 'x');
    await page.locator('.rows .row').nth(0).click();
    const img = page.locator('.thumb img');
    await expect.poll(() => img.getAttribute('src')).toMatch(/^https:\/\/img\.test\/still-16x9\.svg\?w=1&t=\d+$/);
    const first = await img.getAttribute('src');
    await page.clock.runFor(1500);
    await button(page, '새 화면').click();
    await expect.poll(() => img.getAttribute('src')).not.toBe(first);
    const second = await img.getAttribute('src');
    await page.clock.runFor(1500);
    await button(page, '네모로 지정').click();
    await expect.poll(() => img.getAttribute('src')).not.toBe(second);
    await expect.poll(() => seen.length).toBe(3);
    expect(seen.every((s) => s.startsWith('/still-16x9.svg?w=1&t='))).toBe(true);

    await page.locator('.rows .row').nth(1).click();
    await expect.poll(() => img.getAttribute('src')).toBe(DATA_STILL);
    await page.clock.runFor(1500);
    await button(page, '새 화면').click();
    await expect(img.getAttribute('src')).resolves.toBe(DATA_STILL);
  });

  it('a still that fails to load shows its error line, and "새 화면" tries again', async () => {
    const { page, context } = await env.start((h) =>
      h.answer('session', ME).answer('search', [hit('a')]).answer('live', liveInfo('a', { thumbnail: 'https://img.test/broken.svg' })),
    );
    const seen = await serveImages(context);
    await openDetail(page);
    await expect
      .poll(() => cropSection(page).locator('.thumb-empty .msg-error').textContent())
      .toBe("정지 화면을 불러오지 못했어요. 위 '새 화면'을 눌러 보세요.");
    await expect(page.locator('.crop-preview').count()).resolves.toBe(0);
    await env.takeProblems(); // the browser reports the failed picture in its console
    await page.clock.runFor(1500);
    await button(page, '새 화면').click();
    await expect.poll(() => seen.length).toBe(2);
    await expect.poll(() => cropSection(page).locator('.thumb-empty .msg-error').count()).toBe(1);
    await env.takeProblems();
  });
});

const DATA_STILL =
  'data:image/svg+xml;base64,' +
  Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="160" height="90"><rect width="160" height="90"/></svg>').toString('base64');
