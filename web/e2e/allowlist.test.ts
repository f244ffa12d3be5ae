import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Member } from '../src/host/types';
import { hit } from './support/channels';
import { ME, useJourneys } from './support/journey';
import { deferred, type MockHost } from './support/mockHost';

const env = useJourneys();

const ADMIN_ME = { ...ME, admin: true };
const row = (channelId: string, more: Partial<Member> = {}): Member => ({
  channelId,
  channelName: `채널 ${channelId}`,
  imageUrl: null,
  addedAt: 1770000000,
  lastLoginAt: 1773550800,
  admin: false,
  ...more,
});
const MEMBERS = [
  row('ch-me', { channelName: '테스트 스트리머', admin: true }),
  row('a'),
  row('b', { lastLoginAt: null }),
  row('c', { lastLoginAt: 0 }),
];

async function allowList(script: (h: MockHost) => void) {
  const journey = await env.start((h) => {
    h.answer('session', ADMIN_ME).answer('admin_members', MEMBERS);
    script(h);
  });
  await journey.page.getByRole('button', { name: '허용 관리', exact: true }).click();
  await journey.page.locator('.narrow-page .card').first().waitFor();
  return journey;
}

const listCard = (page: Page) => page.locator('.narrow-page > .card').nth(0);
const addCard = (page: Page) => page.locator('.narrow-page > .card').nth(1);
const memberRows = (page: Page) => listCard(page).locator('.rows > .row');
const removeButton = (page: Page, name: string) =>
  memberRows(page).filter({ hasText: name }).getByRole('button', { name: '허용 취소' });
const found = (page: Page) => addCard(page).locator('.rows > .row');

async function searchIn(page: Page, query: string) {
  const field = addCard(page).getByRole('searchbox', { name: '허용할 채널 이름' });
  await field.fill(query);
  await field.press('Enter');
}

describe('allow list screen', () => {
  it('lists the members with the count, the admin badge, the last sign-in or none yet', async () => {
    const { page } = await allowList(() => {});
    await expect(page.locator('.narrow-page > .page-title').textContent()).resolves.toBe('허용 관리');
    await expect(page.locator('.narrow-page > p.muted').textContent()).resolves.toBe(
      '여기 있는 채널만 치지직 로그인으로 들어올 수 있어요. 허용을 취소하면 그 사람이 OBS에 넣은 방송도 1분 안에 멈춰요.',
    );
    await expect.poll(() => listCard(page).locator('.card-head h2').textContent()).toBe('허용한 사람 (4)');
    await expect(memberRows(page).locator('.row-title').allTextContents()).resolves.toEqual(['테스트 스트리머관리자', '채널 a', '채널 b', '채널 c']);
    await expect(memberRows(page).locator('.row-main > .muted.small').allTextContents()).resolves.toEqual([
      '마지막 로그인 3. 15. 오후 02:00',
      '마지막 로그인 3. 15. 오후 02:00',
      '아직 로그인 안 함',
      '아직 로그인 안 함',
    ]);
    await expect(memberRows(page).nth(0).locator('.badge').getAttribute('class')).resolves.toBe('badge badge-admin');
    await expect(memberRows(page).nth(0).locator('button').count()).resolves.toBe(0);
    await expect(listCard(page).getByRole('button', { name: '허용 취소' }).count()).resolves.toBe(3);
    await expect(removeButton(page, '채널 a').getAttribute('class')).resolves.toBe('btn btn-danger-ghost btn-small');
    await expect(addCard(page).locator('.card-head h2').textContent()).resolves.toBe('사람 추가');
  });

  it('shows a spinner until the list answers; a failed load shows its text without count or rows, and each visit loads again', async () => {
    const first = deferred();
    let n = 0;
    const { page, host } = await allowList((h) =>
      h.on('admin_members', () => (n++ === 0 ? first.promise : MEMBERS)),
    );
    await expect(listCard(page).locator('.spinner').count()).resolves.toBe(1);
    await expect(listCard(page).locator('.card-head h2').textContent()).resolves.toBe('허용한 사람');
    first.reject({ code: 'error', message: '서버에 연결하지 못했어요.' });
    await expect.poll(() => listCard(page).locator('.msg-error').textContent()).toBe('서버에 연결하지 못했어요.');
    await expect(listCard(page).locator('.spinner').count()).resolves.toBe(0);
    await expect(listCard(page).locator('.card-head h2').textContent()).resolves.toBe('허용한 사람');
    await expect(memberRows(page).count()).resolves.toBe(0);
    // No retry while the screen stays; another visit reads again, from a fresh screen.
    await page.getByRole('button', { name: '설정', exact: true }).click();
    await page.getByRole('button', { name: '허용 관리', exact: true }).click();
    await expect.poll(() => memberRows(page).count()).toBe(4);
    await expect(listCard(page).locator('.msg').count()).resolves.toBe(0);
    expect(host.count('admin_members')).toBe(2);
  });

  it('marks found channels already allowed, allows another, which turns allowed at once', async () => {
    const { page, host } = await allowList((h) =>
      h.answer('search', [hit('a'), hit('new', { channelName: '새 채널' })]).answer('admin_add', [...MEMBERS, row('new', { channelName: '새 채널', lastLoginAt: null })]),
    );
    await memberRows(page).first().waitFor();
    await searchIn(page, '채널');
    await expect.poll(() => found(page).count()).toBe(2);
    await expect(found(page).nth(0).locator('.badge-ok').textContent()).resolves.toBe('허용됨');
    await expect(found(page).nth(0).locator('button').count()).resolves.toBe(0);
    const allow = found(page).nth(1).getByRole('button', { name: '허용' });
    await expect(allow.getAttribute('class')).resolves.toBe('btn btn-primary btn-small');
    // Plain rows: nothing to choose.
    await expect(addCard(page).locator('.row-button').count()).resolves.toBe(0);
    await allow.click();
    await expect.poll(() => addCard(page).locator('.msg').textContent()).toBe(
      "'새 채널' 채널을 허용했어요. 이제 그 사람이 앱이나 사이트에서 치지직으로 로그인하면 돼요.",
    );
    await expect(addCard(page).locator('.msg').getAttribute('class')).resolves.toBe('msg msg-ok');
    await expect(found(page).nth(1).locator('.badge-ok').textContent()).resolves.toBe('허용됨');
    await expect(listCard(page).locator('.card-head h2').textContent()).resolves.toBe('허용한 사람 (5)');
    expect(host.argsOf('admin_add')).toEqual([{ channelId: 'new' }]);
    expect(host.argsOf('search')).toEqual([{ query: '채널' }]);

    // A search replaces the add's message; an empty result empties the rows.
    host.answer('search', []);
    await searchIn(page, '없음');
    await expect.poll(() => addCard(page).locator('.msg').textContent()).toBe('검색 결과가 없어요.');
    await expect(found(page).count()).resolves.toBe(0);
  });

  it('keeps one busy flag per channel: the first add to end leaves the other button waiting', async () => {
    const adds = new Map([['x', deferred()], ['y', deferred()]]);
    const { page } = await allowList((h) =>
      h.answer('search', [hit('x'), hit('y')]).on('admin_add', (args) => adds.get(String(args.channelId))!.promise),
    );
    await searchIn(page, '채널');
    const [x, y] = [found(page).nth(0).getByRole('button', { name: '허용' }), found(page).nth(1).getByRole('button', { name: '허용' })];
    await x.click();
    await y.click();
    await expect.poll(() => Promise.all([x.isDisabled(), y.isDisabled()])).toEqual([true, true]);
    adds.get('x')!.resolve([...MEMBERS, row('x')]);
    await expect.poll(() => found(page).nth(0).locator('.badge-ok').count()).toBe(1);
    await expect(y.isDisabled()).resolves.toBe(true);
    adds.get('y')!.reject({ code: 'error', message: '허용하지 못했어요.' });
    await expect.poll(() => y.isDisabled()).toBe(false);
    await expect(addCard(page).locator('.msg-error').textContent()).resolves.toBe('허용하지 못했어요.');
    // A failed add keeps the list as the last answer left it.
    await expect(listCard(page).locator('.card-head h2').textContent()).resolves.toBe('허용한 사람 (5)');
  });

  it('withdraws only after the danger dialog, which a press ending on the backdrop keeps open', async () => {
    const removal = deferred();
    const { page, host } = await allowList((h) => h.on('admin_remove', () => removal.promise));
    await removeButton(page, '채널 a').click();
    const dialog = page.getByRole('alertdialog');
    await expect(page.locator('#confirm-title').textContent()).resolves.toBe('허용 취소');
    await expect(dialog.locator('p').textContent()).resolves.toBe(
      "'채널 a' 채널의 허용을 취소할까요? 이 사람이 OBS에 넣은 방송도 1분 안에 멈춰요.",
    );
    await expect(dialog.locator('.btn-danger').textContent()).resolves.toBe('허용 취소');
    const box = (await dialog.locator('p').boundingBox())!;
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(8, 8, { steps: 4 });
    await page.mouse.up();
    await expect(page.locator('.overlay').count()).resolves.toBe(1);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.overlay').count()).toBe(0);
    expect(host.count('admin_remove')).toBe(0);

    await removeButton(page, '채널 a').click();
    await dialog.locator('.btn-danger').click();
    await expect.poll(() => removeButton(page, '채널 a').isDisabled()).toBe(true);
    await expect(removeButton(page, '채널 b').isDisabled()).resolves.toBe(false);
    removal.resolve(MEMBERS.filter((m) => m.channelId !== 'a'));
    await expect.poll(() => listCard(page).locator('.msg').evaluate((m) => [m.className, m.textContent])).toEqual([
      'msg msg-muted',
      "'채널 a' 채널의 허용을 취소했어요.",
    ]);
    await expect(memberRows(page).count()).resolves.toBe(3);
    await expect(listCard(page).locator('.card-head h2').textContent()).resolves.toBe('허용한 사람 (3)');
    expect(host.argsOf('admin_remove')).toEqual([{ channelId: 'a' }]);
  });

  it('an unauthorized removal returns to the sign-in screen', async () => {
    const { page } = await allowList((h) => h.reject('admin_remove', { code: 'unauthorized', message: '다시 로그인해 주세요.' }));
    await removeButton(page, '채널 a').click();
    await page.getByRole('alertdialog').locator('.btn-danger').click();
    await expect.poll(() => page.locator('.login-card').textContent()).toContain('다시 로그인해 주세요.');
  });
});
