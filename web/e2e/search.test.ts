import { describe, expect, it } from 'vitest';
import { hit, liveInfo, search } from './support/channels';
import { ME, useJourneys } from './support/journey';
import { deferred } from './support/mockHost';

const env = useJourneys();

const rowNames = (page: import('playwright-core').Page) => page.locator('.rows .row-title .ellipsis').allTextContents();
const detailName = (page: import('playwright-core').Page) => page.locator('.detail-title h2 .ellipsis').textContent();

const signedIn = (more: (h: import('./support/mockHost').MockHost) => void = () => {}) =>
  env.start((h) => {
    h.answer('session', ME).on('live', (a) => liveInfo(String(a.channelId), { live: false }));
    more(h);
  });

describe('search page', () => {
  it('starts with the how-to box and a focused, empty field whose button is disabled', async () => {
    const { page } = await signedIn();
    await page.locator('.empty').waitFor();
    await expect(page.locator('.empty h2').textContent()).resolves.toBe('이렇게 써요');
    await expect(page.locator('.empty .steps li').count()).resolves.toBe(3);
    await expect(page.evaluate(() => (document.activeElement as HTMLInputElement).placeholder)).resolves.toBe('띄울 채널 이름');
    await expect(page.getByRole('button', { name: '검색' }).isDisabled()).resolves.toBe(true);
  });

  it('sends the trimmed query, keeps the field as typed, and lists rows with badge, mark and count', async () => {
    const { page, host } = await signedIn((h) =>
      h.answer('search', [
        hit('a', { channelName: '가나', verified: true, followers: 12345, live: true }),
        hit('b', { channelName: '<b>다라</b>', followers: 999 }),
        hit('c', { channelName: '마바', live: true }),
      ]),
    );
    await search(page, '  가 나  ');
    await expect.poll(() => rowNames(page)).toEqual(['가나', '<b>다라</b>', '마바']);
    expect(host.argsOf('search')).toEqual([{ query: '가 나' }]);
    await expect(page.getByRole('searchbox').inputValue()).resolves.toBe('  가 나  ');
    const rows = page.locator('.rows .row');
    await expect(rows.nth(0).locator('.verified').count()).resolves.toBe(1);
    await expect(rows.nth(1).locator('.verified').count()).resolves.toBe(0);
    await expect(rows.nth(0).locator('.muted.small').textContent()).resolves.toBe('팔로워 1.2만');
    await expect(rows.nth(1).locator('.muted.small').textContent()).resolves.toBe('팔로워 999');
    await expect(rows.locator('.badge').evaluateAll((b) => b.map((x) => [x.className, x.textContent]))).resolves.toEqual([
      ['badge badge-live', '방송 중'],
      ['badge badge-muted', '꺼짐'],
      ['badge badge-live', '방송 중'],
    ]);
    await expect(page.locator('.rows b').count()).resolves.toBe(0);
    // Two live channels: nothing opens until one is chosen.
    await expect(page.locator('.empty').count()).resolves.toBe(1);
    await rows.nth(1).click();
    await expect.poll(() => detailName(page)).toBe('<b>다라</b>');
    await expect(rows.evaluateAll((r) => r.map((x) => x.getAttribute('aria-pressed')))).resolves.toEqual(['false', 'true', 'false']);
    await expect(page.locator('.row-button.selected').count()).resolves.toBe(1);
  });

  it.each([
    ['one entry opens, off air', [hit('a')], 'a'],
    ['the only live one of several opens', [hit('a'), hit('b', { live: true }), hit('c')], 'b'],
    ['none of several opens without a live one', [hit('a'), hit('b')], null],
  ])('selection: %s', async (_, results, opened) => {
    const { page } = await signedIn((h) => h.answer('search', results));
    await search(page, 'x');
    await expect.poll(() => page.locator('.rows .row').count()).toBe(results.length);
    if (opened) await expect.poll(() => detailName(page)).toBe(`채널 ${opened}`);
    else await expect(page.locator('.empty').count()).resolves.toBe(1);
  });

  it('an empty answer empties the list, closes the detail and says so', async () => {
    let answer = [hit('a')];
    const { page } = await signedIn((h) => h.on('search', () => answer));
    await search(page, 'a');
    await page.locator('.detail').waitFor();
    answer = [];
    await search(page, 'zzz');
    await expect.poll(() => page.locator('.split-list .msg').textContent()).toBe('검색 결과가 없어요.');
    await expect(page.locator('.split-list .msg').getAttribute('class')).resolves.toBe('msg msg-muted');
    await expect(page.locator('.rows .row').count()).resolves.toBe(0);
    await expect(page.locator('.empty').count()).resolves.toBe(1);
  });

  it('a field of spaces starts nothing, and the field takes at most 50 characters', async () => {
    const { page, host } = await signedIn((h) => h.answer('search', []));
    const field = page.getByRole('searchbox');
    await field.fill('   ');
    await field.press('Enter');
    await expect(page.getByRole('button', { name: '검색' }).isDisabled()).resolves.toBe(true);
    await field.fill('');
    await field.pressSequentially('가'.repeat(55));
    await expect(field.inputValue()).resolves.toBe('가'.repeat(50));
    await new Promise((r) => setTimeout(r, 100));
    expect(host.count('search')).toBe(0);
  });

  it('Enter while an input method is still composing starts nothing; Enter after it searches', async () => {
    const { page, host } = await signedIn((h) => h.answer('search', []));
    const field = page.getByRole('searchbox');
    await field.fill('가나');
    await field.evaluate((f) => f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true })));
    await new Promise((r) => setTimeout(r, 100));
    expect(host.count('search')).toBe(0);
    await field.press('Enter');
    await expect.poll(() => host.argsOf('search')).toEqual([{ query: '가나' }]);
  });

  it('the newest search wins: an older answer or failure arriving late is dropped, unauthorized included', async () => {
    const first = deferred();
    const second = deferred();
    const third = deferred();
    const queue = [first, second, third];
    const { page, host } = await signedIn((h) => h.on('search', () => queue.shift()!.promise));
    await search(page, 'one');
    await expect.poll(() => page.locator('.split-list .msg').textContent()).toBe('찾는 중…');
    await expect(page.getByRole('button', { name: '기다리는 중' }).isDisabled()).resolves.toBe(true);
    await search(page, 'two');
    await search(page, 'three');
    await expect.poll(() => host.count('search')).toBe(3);

    third.resolve([hit('t1'), hit('t2')]);
    await expect.poll(() => rowNames(page)).toEqual(['채널 t1', '채널 t2']);
    await expect(page.locator('.split-list .msg').count()).resolves.toBe(0);
    await expect(page.getByRole('button', { name: '검색' }).isEnabled()).resolves.toBe(true);

    second.resolve([hit('old')]);
    first.reject({ code: 'unauthorized', message: '다시 로그인해 주세요.' });
    await new Promise((r) => setTimeout(r, 150));
    await expect(rowNames(page)).resolves.toEqual(['채널 t1', '채널 t2']);
    await expect(page.locator('.shell').count()).resolves.toBe(1);
    await expect(page.locator('.split-list .msg').count()).resolves.toBe(0);
  });

  it('while a search runs the old list stays usable; a failure of the newest keeps list and detail', async () => {
    const pending = deferred();
    let next: () => unknown = () => [hit('a'), hit('b', { live: true })];
    const { page } = await signedIn((h) => h.on('search', () => next()));
    await search(page, 'ab');
    await expect.poll(() => detailName(page)).toBe('채널 b');
    next = () => pending.promise;
    await search(page, 'again');
    await expect.poll(() => page.locator('.split-list .msg').textContent()).toBe('찾는 중…');
    await page.locator('.rows .row').nth(0).click();
    await expect.poll(() => detailName(page)).toBe('채널 a');
    pending.reject({ code: 'error', message: '서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요. (timeout)' });
    await expect.poll(() => page.locator('.split-list .msg').textContent()).toBe('서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요. (timeout)');
    await expect(page.locator('.split-list .msg').getAttribute('role')).resolves.toBe('alert');
    await expect(rowNames(page)).resolves.toEqual(['채널 a', '채널 b']);
    await expect(detailName(page)).resolves.toBe('채널 a');
  });

  it('an unauthorized failure of the newest search returns to the sign-in screen with its text', async () => {
    const { page } = await signedIn((h) => h.reject('search', { code: 'unauthorized', message: '먼저 로그인해 주세요.' }));
    await search(page, 'a');
    await expect.poll(() => page.locator('.login-card').count()).toBe(1);
    await expect(page.locator('.login-card').textContent()).resolves.toContain('먼저 로그인해 주세요.');
  });

  it('choosing the same channel again keeps its detail; another channel builds a fresh one', async () => {
    const { page, host } = await signedIn((h) => h.answer('search', [hit('a'), hit('b')]));
    await search(page, 'x');
    await page.locator('.rows .row').nth(0).click();
    await expect.poll(() => host.count('live')).toBe(1);
    await page.locator('.rows .row').nth(0).click();
    await page.locator('.rows .row').nth(1).click();
    await expect.poll(() => host.argsOf('live')).toEqual([{ channelId: 'a' }, { channelId: 'b' }]);
  });
});
