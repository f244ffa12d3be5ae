import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { hit, liveInfo, openDetail } from './support/channels';
import { DISCORD_ME, LINKED_ME, member, voiceOk } from './support/discord';
import { ME, useJourneys } from './support/journey';
import { deferred, type MockHost } from './support/mockHost';

const env = useJourneys();

const ANN = member('u1', '앤');
const BOB = member('u2', '밥');
const BOT = member('b1', '파벨봇', { bot: true });

async function panelOf(script: (h: MockHost) => void) {
  const journey = await env.start((h) => {
    h.answer('session', LINKED_ME).answer('search', [hit('a')]).answer('live', liveInfo('a', { thumbnail: null }));
    script(h);
  });
  await openDetail(journey.page);
  await panel(journey.page).waitFor();
  return journey;
}

const panel = (page: Page) => page.locator('.detail .voice-section');
const list = (page: Page) => panel(page).getByRole('combobox', { name: '디코에서 누구?' });
const options = (page: Page) => list(page).locator('option').evaluateAll((o) => o.map((x) => [(x as HTMLOptionElement).value, x.textContent]));
const button = (page: Page, name: string) => panel(page).getByRole('button', { name, exact: true });
const badge = (page: Page) => panel(page).locator('.section-head .badge').evaluate((b) => [b.className, b.textContent]);
const hint = (page: Page) => panel(page).locator('p.muted.small').textContent();

describe('voice link panel', () => {
  it('is there only for an account with Discord', async () => {
    const journey = await env.start((h) => h.answer('session', ME).answer('search', [hit('a')]).answer('live', liveInfo('a', { thumbnail: null })));
    await openDetail(journey.page);
    await journey.page.locator('.crop-section').waitFor();
    await expect(panel(journey.page).count()).resolves.toBe(0);
  });

  it('linked, nothing saved, no lookup yet: only the first option, save disabled, the load hint', async () => {
    const { page, host } = await panelOf(() => {});
    await expect(panel(page).locator('h3').textContent()).resolves.toBe(' 디코에서 누구?');
    await expect(badge(page)).resolves.toEqual(['badge badge-muted', '안 정함']);
    await expect(options(page)).resolves.toEqual([['', '— 사람 고르기 —']]);
    await expect(button(page, '저장').isDisabled()).resolves.toBe(true);
    await expect(button(page, '지우기').count()).resolves.toBe(0);
    await expect(button(page, ' 내 음성 채널 불러오기').count()).resolves.toBe(1);
    await expect(hint(page)).resolves.toBe("합방 음성 채널에 들어간 뒤 '내 음성 채널 불러오기'를 누르면 고를 수 있어요.");
    expect(host.count('voice')).toBe(0);
  });

  it('loads, picks and saves with the name of the last lookup; every control waits for the call', async () => {
    const put = deferred();
    const { page, host } = await panelOf((h) =>
      h.answer('voice', voiceOk([ANN, BOT, BOB])).on('voice_link_put', () => put.promise),
    );
    await button(page, ' 내 음성 채널 불러오기').click();
    await expect.poll(() => options(page)).toEqual([['', '— 사람 고르기 —'], ['u1', '앤'], ['u2', '밥']]);
    await expect(button(page, ' 목록 새로고침').count()).resolves.toBe(1);
    await expect(hint(page)).resolves.toBe('목록에서 이 방송 사람을 골라 저장하세요.');
    await list(page).selectOption('u2');
    await button(page, '저장').click();
    await expect.poll(() => panel(page).locator('select:disabled, button:disabled').count()).toBe(3);
    expect(host.argsOf('voice_link_put')).toEqual([{ channelId: 'a', discordUserId: 'u2', name: '밥' }]);
    put.resolve({ a: { discordUserId: 'u2', name: '밥' } });
    await expect.poll(() => panel(page).locator('.msg').textContent()).toBe(
      '저장했어요. OBS에 이미 넣은 소스는 5분 안에 적용돼요. 바로 보려면 그 소스를 한 번 숨겼다가 다시 보이게 하세요.',
    );
    await expect(panel(page).locator('.msg').getAttribute('class')).resolves.toBe('msg msg-ok');
    await expect(badge(page)).resolves.toEqual(['badge badge-ok', '밥']);
    await expect(list(page).inputValue()).resolves.toBe('u2');
    await expect(button(page, '저장').isDisabled()).resolves.toBe(true);
    await expect(hint(page)).resolves.toBe('밥님이 디코에서 말하면 이 방송 소스 테두리에 초록불이 켜져요.');
  });

  it('a saved person absent from the lookup stays selectable as "(저장됨)"; the first option falls back to them', async () => {
    const { page, host } = await panelOf((h) =>
      h.answer('voice_links', { a: { discordUserId: 'u9', name: '떠난 사람' } }).answer('voice', voiceOk([ANN])).answer('voice_link_put', { a: { discordUserId: 'u9', name: '떠난 사람' } }),
    );
    await expect(badge(page)).resolves.toEqual(['badge badge-ok', '떠난 사람']);
    await expect(options(page)).resolves.toEqual([['', '— 사람 고르기 —'], ['u9', '떠난 사람 (저장됨)']]);
    await button(page, ' 내 음성 채널 불러오기').click();
    await expect.poll(() => options(page)).toEqual([['', '— 사람 고르기 —'], ['u1', '앤'], ['u9', '떠난 사람 (저장됨)']]);
    await expect(list(page).inputValue()).resolves.toBe('u9');
    await expect(button(page, '저장').isDisabled()).resolves.toBe(true);
    await list(page).selectOption('u1');
    await expect(button(page, '저장').isDisabled()).resolves.toBe(false);
    await list(page).selectOption('');
    await expect(list(page).inputValue()).resolves.toBe('u9');
    await expect(button(page, '저장').isDisabled()).resolves.toBe(true);
    expect(host.count('voice_link_put')).toBe(0);
  });

  it.each([
    ['falls back to the saved person', { a: { discordUserId: 'u9', name: '떠난 사람' } }, 'u9', [['u9', '떠난 사람 (저장됨)']]],
    ['with nothing saved, is nobody', {}, '', []],
  ])('a pick the next lookup no longer lists %s, and is never saved', async (_, links, shown, savedOption) => {
    const lookups = [voiceOk([ANN, BOB]), voiceOk([ANN])];
    const { page, host } = await panelOf((h) =>
      h.answer('voice_links', links).on('voice', () => lookups.shift()).on('voice_link_put', (args) => ({
        a: { discordUserId: args.discordUserId, name: args.name },
      })),
    );
    await button(page, ' 내 음성 채널 불러오기').click();
    await list(page).locator('option[value="u2"]').waitFor({ state: 'attached' });
    await list(page).selectOption('u2');
    await expect(button(page, '저장').isDisabled()).resolves.toBe(false);
    await button(page, ' 목록 새로고침').click();
    await expect.poll(() => options(page)).toEqual([['', '— 사람 고르기 —'], ['u1', '앤'], ...savedOption]);
    await expect(list(page).inputValue()).resolves.toBe(shown);
    await expect(button(page, '저장').isDisabled()).resolves.toBe(true);
    // Only a person the list shows can be saved, under that person's own name.
    await list(page).selectOption('u1');
    await button(page, '저장').click();
    await expect.poll(() => badge(page)).toEqual(['badge badge-ok', '앤']);
    expect(host.argsOf('voice_link_put')).toEqual([{ channelId: 'a', discordUserId: 'u1', name: '앤' }]);
  });

  it('a saved person without a name shows the id; delete asks nothing and clears the pick', async () => {
    const { page, host } = await panelOf((h) =>
      h.answer('voice_links', { a: { discordUserId: 'u9', name: null }, b: { discordUserId: 'u3', name: '다른' } }).answer('voice_link_delete', { b: { discordUserId: 'u3', name: '다른' } }),
    );
    await expect(badge(page)).resolves.toEqual(['badge badge-ok', '저장됨']);
    await expect(options(page)).resolves.toEqual([['', '— 사람 고르기 —'], ['u9', 'u9 (저장됨)']]);
    await expect(hint(page)).resolves.toBe('u9님이 디코에서 말하면 이 방송 소스 테두리에 초록불이 켜져요.');
    await expect(button(page, '지우기').getAttribute('class')).resolves.toBe('btn btn-ghost');
    await button(page, '지우기').click();
    await expect.poll(() => panel(page).locator('.msg').evaluate((m) => [m.className, m.textContent])).toEqual([
      'msg msg-muted',
      '지웠어요. 이 방송에는 초록불이 켜지지 않아요.',
    ]);
    await expect(page.locator('.overlay').count()).resolves.toBe(0);
    expect(host.argsOf('voice_link_delete')).toEqual([{ channelId: 'a' }]);
    await expect(badge(page)).resolves.toEqual(['badge badge-muted', '안 정함']);
    await expect(options(page)).resolves.toEqual([['', '— 사람 고르기 —']]);
    await expect(button(page, '지우기').count()).resolves.toBe(0);
  });

  it.each([
    ['not in voice', { status: 'not-in-voice' }, '음성 채널을 못 찾았어요. 봇이 있는 디스코드 서버의 음성 채널에 먼저 들어가 주세요.'],
    ['bot offline', { status: 'bot-offline' }, '봇이 꺼져 있어요. 관리자에게 알려 주세요.'],
    ['an error answer', { status: 'error', message: '디스코드가 대답하지 않아요.' }, '디스코드가 대답하지 않아요.'],
  ])('a lookup answered %s offers nobody and says why', async (_, answer, text) => {
    const { page } = await panelOf((h) => h.answer('voice', answer));
    await button(page, ' 내 음성 채널 불러오기').click();
    await expect.poll(() => panel(page).locator('.msg-error').textContent()).toBe(text);
    await expect(options(page)).resolves.toEqual([['', '— 사람 고르기 —']]);
  });

  it('a refused save keeps the pick and the links, and shows the failure', async () => {
    const { page } = await panelOf((h) =>
      h.answer('voice', voiceOk([ANN])).reject('voice_link_put', { code: 'error', message: '서버가 저장하지 못했어요.' }),
    );
    await button(page, ' 내 음성 채널 불러오기').click();
    await list(page).locator('option[value="u1"]').waitFor({ state: 'attached' });
    await list(page).selectOption('u1');
    await button(page, '저장').click();
    await expect.poll(() => panel(page).locator('.msg-error').textContent()).toBe('서버가 저장하지 못했어요.');
    await expect(list(page).inputValue()).resolves.toBe('u1');
    await expect(badge(page)).resolves.toEqual(['badge badge-muted', '안 정함']);
  });

  it('shares one voice lookup with the Discord screen, both ways', async () => {
    const answers = [voiceOk([ANN]), voiceOk([ANN, BOB])];
    let n = 0;
    const { page } = await panelOf((h) => h.on('voice', () => answers[n++]));
    await page.getByRole('button', { name: '디스코드 초록불', exact: true }).click();
    await page.locator('.narrow-page:visible').getByRole('button', { name: ' 내 음성 채널 보기' }).click();
    await page.locator('.narrow-page:visible .member-chip').first().waitFor();
    await page.getByRole('button', { name: '방송 찾기', exact: true }).click();
    await expect.poll(() => options(page)).toEqual([['', '— 사람 고르기 —'], ['u1', '앤']]);
    await button(page, ' 목록 새로고침').click();
    await expect.poll(() => options(page)).toEqual([['', '— 사람 고르기 —'], ['u1', '앤'], ['u2', '밥']]);
    await page.getByRole('button', { name: '디스코드 초록불', exact: true }).click();
    await expect.poll(() => page.locator('.narrow-page:visible .member-chip .ellipsis').allTextContents()).toEqual(['앤', '밥']);
  });

  it('without a linked account: the saved badge, the hint and the way to the Discord screen', async () => {
    const { page } = await panelOf((h) =>
      h.answer('session', DISCORD_ME).answer('voice_links', { a: { discordUserId: 'u1', name: '앤' } }),
    );
    await expect(badge(page)).resolves.toEqual(['badge badge-ok', '앤']);
    await expect(list(page).count()).resolves.toBe(0);
    await expect(hint(page)).resolves.toBe(
      '디스코드를 같이 쓰는 합방이면, 이 방송 사람이 말할 때 소스 테두리에 초록불이 켜지게 할 수 있어요. 디스코드 연결하기',
    );
    await panel(page).getByRole('button', { name: '디스코드 연결하기' }).click();
    await expect(page.locator('.nav-item.active').textContent()).resolves.toBe('디스코드 초록불');
  });
});
