import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { CANCELLED, DISCORD, DISCORD_ME, INVITE, LINKED_ME, member, voiceOk } from './support/discord';
import { IMG, serveImages } from './support/channels';
import { useJourneys } from './support/journey';
import { deferred, type MockHost } from './support/mockHost';

const env = useJourneys();

async function discord(script: (h: MockHost) => void) {
  const journey = await env.start((h) => {
    h.answer('session', DISCORD_ME);
    script(h);
  });
  await journey.page.getByRole('button', { name: '디스코드 초록불', exact: true }).click();
  await journey.page.locator('.narrow-page .card').first().waitFor();
  return journey;
}

const card = (page: Page, n: number) => page.locator('.narrow-page:visible > .card').nth(n);
const texts = (page: Page, n: number) => card(page, n).locator('.msg').allTextContents();

describe('Discord screen', () => {
  it('shows its title, its four cards and the guide, with no call of its own', async () => {
    const { page, host } = await discord(() => {});
    await expect(page.locator('.narrow-page:visible > .page-title').textContent()).resolves.toBe('디스코드 초록불');
    await expect(page.locator('.narrow-page:visible > p.muted').textContent()).resolves.toBe(
      '합방하는 사람이 디코에서 말하면, OBS에 띄운 그 사람 방송 소스 테두리에 초록불이 켜져요. 봇은 누가 말하는지만 보고 녹음하지 않아요.',
    );
    await expect(page.locator('.narrow-page:visible > .card .card-head h2').allTextContents()).resolves.toEqual([
      '1. 내 디스코드 계정',
      '2. 봇을 디스코드 서버에 초대',
      '3. 합방 음성 채널',
      '4. 방송마다 누구인지 정하기',
    ]);
    await expect(card(page, 0).locator('.actions').textContent()).resolves.toBe('디스코드 연결한 번만 하면 돼요.');
    await expect(card(page, 0).locator('.btn-primary').textContent()).resolves.toBe('디스코드 연결');
    // Not linked: card 3 has no button and asks for the link first; no invite address, no invite button.
    await expect(card(page, 2).locator('button').count()).resolves.toBe(0);
    await expect(card(page, 2).locator('p.muted').textContent()).resolves.toBe('먼저 1번에서 디스코드 계정을 연결해 주세요.');
    await expect(card(page, 1).locator('button').count()).resolves.toBe(0);
    await expect(card(page, 3).locator('.steps li').allTextContents()).resolves.toEqual([
      "'방송 찾기'에서 합방하는 사람 채널을 골라요.",
      "아래쪽 '디코에서 누구?'에서 그 사람을 골라 저장해요.",
      'OBS에 넣은 그 방송 소스 테두리에, 그 사람이 말할 때 초록불이 켜져요.',
    ]);
    expect(host.commands().filter((c) => c.startsWith('discord') || c === 'voice')).toEqual([]);
  });

  it('links, is cancelled with the muted core text, and links again showing the account', async () => {
    const waits = [deferred(), deferred()];
    let n = 0;
    const { page, host } = await discord((h) =>
      h.on('discord_link', () => waits[n++].promise).on('cancel_wait', () => {
        waits[0].reject(CANCELLED);
        return null;
      }),
    );
    await card(page, 0).getByRole('button', { name: '디스코드 연결' }).click();
    await expect.poll(() => card(page, 0).locator('.actions').textContent()).toBe(
      '브라우저에서 디스코드 연결을 허락해 주세요. 끝나면 저절로 돌아와요.취소',
    );
    await expect(card(page, 0).locator('.actions .spinner-small').count()).resolves.toBe(1);
    await card(page, 0).getByRole('button', { name: '취소' }).click();
    await expect.poll(() => card(page, 0).locator('.msg').evaluate((m) => [m.className, m.textContent])).toEqual(['msg msg-muted', '취소했어요.']);
    await expect(card(page, 0).getByRole('button', { name: '디스코드 연결' }).count()).resolves.toBe(1);
    expect(host.count('cancel_wait')).toBe(1);

    await card(page, 0).getByRole('button', { name: '디스코드 연결' }).click();
    // A new link clears the old message at once.
    await expect.poll(() => card(page, 0).locator('.msg').count()).toBe(0);
    waits[1].resolve(DISCORD);
    await expect.poll(() => card(page, 0).locator('.actions').textContent()).toBe('연결됨디코 나연결 끊기');
    await expect(card(page, 0).locator('.badge').getAttribute('class')).resolves.toBe('badge badge-ok');
    await expect(card(page, 0).locator('strong').textContent()).resolves.toBe('디코 나');
    await expect(texts(page, 0)).resolves.toEqual(['디스코드 계정(디코 나)을 연결했어요.']);
    // Linked: card 3 offers the lookup.
    await expect(card(page, 2).locator('p.muted').textContent()).resolves.toBe("합방 음성 채널에 들어간 뒤 '내 음성 채널 보기'를 누르세요.");
    await expect(card(page, 2).locator('.card-actions button').textContent()).resolves.toBe(' 내 음성 채널 보기');
    expect(host.argsOf('discord_link')).toEqual([{}, {}]);
  });

  it.each([
    ['declined in Discord', { code: 'cancelled', message: '디스코드에서 연결을 취소했어요.' }, 'msg msg-muted'],
    ['timed out', { code: 'error', message: '디스코드 연결을 기다리다 시간이 지났어요.' }, 'msg msg-error'],
  ])('a link %s shows its text in the right style', async (_, rejection, style) => {
    const { page } = await discord((h) => h.reject('discord_link', rejection));
    await card(page, 0).getByRole('button', { name: '디스코드 연결' }).click();
    await expect.poll(() => card(page, 0).locator('.msg').evaluate((m) => [m.className, m.textContent])).toEqual([style, rejection.message]);
  });

  it('a link wait survives a visit to another page and its answer lands there', async () => {
    const wait = deferred();
    const { page } = await discord((h) => h.on('discord_link', () => wait.promise));
    await card(page, 0).getByRole('button', { name: '디스코드 연결' }).click();
    await card(page, 0).getByRole('button', { name: '취소' }).waitFor();
    await page.getByRole('button', { name: '방송 찾기', exact: true }).click();
    await page.getByRole('button', { name: '디스코드 초록불', exact: true }).click();
    await expect(card(page, 0).getByRole('button', { name: '취소' }).count()).resolves.toBe(1);
    await page.getByRole('button', { name: '설정', exact: true }).click();
    wait.resolve(DISCORD);
    await page.getByRole('button', { name: '디스코드 초록불', exact: true }).click();
    await expect.poll(() => card(page, 0).locator('strong').textContent()).toBe('디코 나');
    await expect(texts(page, 0)).resolves.toEqual(['디스코드 계정(디코 나)을 연결했어요.']);
  });

  it('unlinks only after the danger dialog; the button waits for the call; the voice lookup goes, the links stay', async () => {
    const unlink = deferred();
    const { page, host } = await discord((h) =>
      h.answer('session', LINKED_ME).answer('voice', voiceOk([member('u1', '앤')])).on('discord_unlink', () => unlink.promise),
    );
    await card(page, 2).locator('.card-actions button').click();
    await card(page, 2).locator('.member-chip').waitFor();
    const button = card(page, 0).getByRole('button', { name: '연결 끊기' });
    await expect(button.getAttribute('class')).resolves.toBe('btn btn-ghost');
    await button.click();
    const dialog = page.getByRole('alertdialog');
    await expect(page.locator('#confirm-title').textContent()).resolves.toBe('디스코드 연결 끊기');
    await expect(dialog.locator('p').textContent()).resolves.toBe(
      "연결을 끊으면 내 음성 채널을 볼 수 없고 봇을 부를 수 없어요. 이미 정해 둔 '디코에서 누구?'는 그대로예요.",
    );
    await expect(dialog.locator('.btn-danger').textContent()).resolves.toBe('연결 끊기');
    await dialog.getByRole('button', { name: '취소' }).click();
    await expect.poll(() => page.locator('.overlay').count()).toBe(0);
    expect(host.count('discord_unlink')).toBe(0);

    await button.click();
    await dialog.locator('.btn-danger').click();
    await expect.poll(() => button.isDisabled()).toBe(true);
    unlink.resolve(null);
    await expect.poll(() => texts(page, 0)).toEqual(['디스코드 연결을 끊었어요.']);
    await expect(card(page, 0).locator('.msg').getAttribute('class')).resolves.toBe('msg msg-muted');
    await expect(card(page, 0).getByRole('button', { name: '디스코드 연결' }).count()).resolves.toBe(1);
    await expect(card(page, 2).locator('p.muted').textContent()).resolves.toBe('먼저 1번에서 디스코드 계정을 연결해 주세요.');
    await expect(card(page, 2).locator('.member-chip').count()).resolves.toBe(0);
    expect(host.argsOf('discord_unlink')).toEqual([{}]);
    expect(host.count('voice_links')).toBe(1);
  });

  it('the invite opens the account address; a refused open_link shows nothing', async () => {
    const { page, host } = await discord((h) =>
      h.answer('session', { ...DISCORD_ME, botInviteUrl: INVITE }).reject('open_link', { code: 'error', message: '열 수 없는 주소예요.' }),
    );
    const invite = card(page, 1).locator('.card-actions button');
    await expect(invite.textContent()).resolves.toBe('봇 초대하기 ');
    await expect(invite.locator('svg').count()).resolves.toBe(1);
    await expect(card(page, 1).locator('p.muted').textContent()).resolves.toBe(
      '합방할 때 쓰는 디스코드 서버에 한 번만 초대하면 돼요. 서버 관리 권한이 있는 사람이 해야 해요.',
    );
    await invite.click();
    await expect.poll(() => host.argsOf('open_link')).toEqual([{ url: INVITE }]);
    await new Promise((r) => setTimeout(r, 100));
    await expect(page.locator('.narrow-page:visible .msg').count()).resolves.toBe(0);
  });

  it('an empty invite address offers no invite', async () => {
    const { page } = await discord((h) => h.answer('session', { ...DISCORD_ME, botInviteUrl: '' }));
    await expect(card(page, 1).locator('button').count()).resolves.toBe(0);
  });
});

describe('Discord screen, voice channel', () => {
  const ann = member('u1', '앤', { avatar: `${IMG}/still-1x1.svg` });
  const bot = member('b1', '파벨봇', { bot: true });

  it.each([
    ['ok with the bot out', voiceOk([ann, bot]), '합방 서버 · 🔊 수다방봇 없음봇 부르기', null],
    ['ok with the bot in', voiceOk([ann, bot], true), '합방 서버 · 🔊 수다방봇 들어와 있음봇 내보내기', null],
    ['not in voice', { status: 'not-in-voice' }, null, '음성 채널을 못 찾았어요. 봇이 있는 디스코드 서버의 음성 채널에 먼저 들어가 주세요. 봇이 아직 그 서버에 없으면 2번에서 초대해 주세요.'],
    ['bot offline', { status: 'bot-offline' }, null, '봇이 꺼져 있어요. 관리자에게 알려 주세요.'],
    ['an error answer', { status: 'error', message: '디스코드가 대답하지 않아요.' }, null, '디스코드가 대답하지 않아요.'],
  ])('a lookup answered %s', async (_, answer, row, error) => {
    const { page, host, context } = await discord((h) => h.answer('session', LINKED_ME).answer('voice', answer));
    const seen = await serveImages(context);
    await card(page, 2).locator('.card-actions button').click();
    await expect.poll(() => host.argsOf('voice')).toEqual([{ op: 'where' }]);
    if (row) {
      await expect.poll(() => card(page, 2).locator('.actions').first().textContent()).toBe(row);
      await expect(card(page, 2).locator('.member-chip .ellipsis').allTextContents()).resolves.toEqual(['앤', '파벨봇']);
      await expect(card(page, 2).locator('.member-chip .badge').evaluateAll((b) => b.map((x) => [x.className, x.textContent]))).resolves.toEqual([
        ['badge badge-muted', '봇'],
      ]);
      await expect(card(page, 2).locator('.member-chip .avatar').evaluateAll((a) => a.map((x) => x.tagName))).resolves.toEqual(['IMG', 'SPAN']);
      await expect.poll(() => seen).toContain('/still-1x1.svg');
      await expect(card(page, 2).locator('.msg').count()).resolves.toBe(0);
    } else {
      await expect.poll(() => card(page, 2).locator('p.msg.msg-error').textContent()).toBe(error);
      await expect(card(page, 2).locator('.member-grid').count()).resolves.toBe(0);
    }
  });

  it('join and leave replace the lookup; join says so even when the status is not ok; a refusal keeps the lookup', async () => {
    const answers: unknown[] = [voiceOk([member('u1', '앤')]), { status: 'bot-offline' }, voiceOk([member('u1', '앤')], true)];
    let n = 0;
    const { page, host } = await discord((h) =>
      h.answer('session', LINKED_ME).on('voice', (args) => {
        if (args.op === 'leave') throw { code: 'error', message: '봇을 내보내지 못했어요.' };
        return answers[n++];
      }),
    );
    await card(page, 2).locator('.card-actions button').click();
    await card(page, 2).getByRole('button', { name: '봇 부르기' }).click();
    await expect.poll(() => card(page, 2).locator('.msg').allTextContents()).toEqual([
      '봇이 꺼져 있어요. 관리자에게 알려 주세요.',
      '봇이 음성 채널에 들어갔어요. 아무도 없으면 30초 뒤 저절로 나가요.',
    ]);
    await card(page, 2).locator('.card-actions button').click();
    await expect.poll(() => card(page, 2).getByRole('button', { name: '봇 내보내기' }).count()).toBe(1);
    // A fresh call clears the message.
    await expect(card(page, 2).locator('.msg').count()).resolves.toBe(0);
    await card(page, 2).getByRole('button', { name: '봇 내보내기' }).click();
    await expect.poll(() => card(page, 2).locator('.msg-error').textContent()).toBe('봇을 내보내지 못했어요.');
    await expect(card(page, 2).locator('.member-chip').count()).resolves.toBe(1);
    expect(host.argsOf('voice')).toEqual([{ op: 'where' }, { op: 'join' }, { op: 'where' }, { op: 'leave' }]);
  });

  it('the three voice buttons wait together for a running call, with a spinner', async () => {
    const join = deferred();
    const { page } = await discord((h) =>
      h.answer('session', LINKED_ME).on('voice', (args) => (args.op === 'join' ? join.promise : voiceOk([]))),
    );
    await card(page, 2).locator('.card-actions button').click();
    await card(page, 2).getByRole('button', { name: '봇 부르기' }).click();
    await expect.poll(() => card(page, 2).locator('button:disabled').count()).toBe(2);
    await expect(card(page, 2).locator('.card-actions .spinner-small').count()).resolves.toBe(1);
    join.resolve(voiceOk([], true));
    await expect.poll(() => card(page, 2).locator('button:disabled').count()).toBe(0);
    // An ok answer with nobody in it: the row and an empty grid.
    await expect(card(page, 2).locator('.member-grid').count()).resolves.toBe(1);
    await expect(card(page, 2).locator('.member-chip').count()).resolves.toBe(0);
  });

  it('server texts stay text, and a picture that is not https is never asked for', async () => {
    const tricky = '<img src=x onerror="window.__owned=1"><b>굵게</b>';
    const { page } = await discord((h) =>
      h.answer('session', LINKED_ME).answer('voice', {
        ...voiceOk([member('u1', tricky, { avatar: 'http://img.test/plain.png' })]),
        guild: { id: 'g', name: '<i>서버</i>' },
      }),
    );
    await card(page, 2).locator('.card-actions button').click();
    await expect.poll(() => card(page, 2).locator('.member-chip .ellipsis').textContent()).toBe(tricky);
    await expect(card(page, 2).locator('strong').first().textContent()).resolves.toBe('<i>서버</i> · 🔊 수다방');
    await expect(card(page, 2).locator('.member-chip img, .member-chip b, strong i').count()).resolves.toBe(0);
    await expect(card(page, 2).locator('.member-chip .avatar-empty').textContent()).resolves.toBe('<');
    await expect(page.evaluate(() => (window as unknown as { __owned?: number }).__owned)).resolves.toBeUndefined();
  });
});
