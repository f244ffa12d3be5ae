import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { ME, OBS_SETUP_MISSING, OBS_STATUS, useJourneys } from './support/journey';
import { deferred, type Handler, type MockHost } from './support/mockHost';

const env = useJourneys();

const REMOTE = { mode: 'remote', host: '192.168.0.10', port: 4460, hasPassword: true };
const LOCAL = { mode: 'dodid', host: null, port: null, hasPassword: false };
const DETECTED = { enabled: true, port: 4455, authRequired: true, hasPassword: true, source: '/root/.config/obs-studio/global.ini' };
const OBS_TIMEOUT = { code: 'obs', message: 'OBS가 응답하지 않아요. OBS가 켜져 있는지 확인해 주세요.' };
const WRONG_PASSWORD = {
  code: 'obs-setup',
  message: 'OBS WebSocket 비밀번호가 틀렸어요. OBS → 도구 → WebSocket 서버 설정 → 연결 정보 표시에서 확인해 주세요.',
};

async function settings(script: (h: MockHost) => void) {
  const journey = await env.start((h) => {
    h.answer('session', ME).answer('obs_setup_get', LOCAL).answer('obs_detect', null);
    script(h);
  });
  await journey.page.getByRole('button', { name: '설정', exact: true }).click();
  await journey.page.locator('.narrow-page .card').first().waitFor();
  return journey;
}

const card = (page: Page) => page.locator('.card').first();
const field = (page: Page, label: string) => card(page).locator('label.field', { hasText: label }).locator('input');
const saveButton = (page: Page) => card(page).getByRole('button', { name: '저장하고 연결 확인' });
const cardMessage = (page: Page) => card(page).locator('.msg').last();
const badge = (page: Page) => card(page).locator('.card-head .badge');

describe('OBS connection card, another PC', () => {
  it('opens on the saved remote setup with its address, port and a stored password', async () => {
    const { page } = await settings((h) => h.answer('obs_setup_get', REMOTE).reject('obs_status', WRONG_PASSWORD));
    await expect.poll(() => field(page, 'OBS가 켜진 PC 주소').inputValue()).toBe('192.168.0.10');
    await expect(card(page).locator('.card-head h2').textContent()).resolves.toBe('OBS 연결');
    await expect(card(page).locator('.choice.active').textContent()).resolves.toBe('다른 PC의 OBS방송용 PC가 따로 있어요 (2PC)');
    await expect(card(page).getByRole('radiogroup', { name: 'OBS가 있는 곳' }).count()).resolves.toBe(1);
    await expect(field(page, '포트').inputValue()).resolves.toBe('4460');
    await expect(card(page).locator('label.field-wide').evaluate((l) => l.firstChild?.textContent)).resolves.toBe(
      '비밀번호 (저장돼 있어요. 바꿀 때만 넣으세요)',
    );
    await expect(field(page, '비밀번호').getAttribute('placeholder')).resolves.toBe('••••••••');
    await expect(field(page, '비밀번호').getAttribute('type')).resolves.toBe('password');
    await expect(field(page, 'OBS가 켜진 PC 주소').getAttribute('placeholder')).resolves.toBe('예: 192.168.0.10');
    await expect(card(page).locator('.steps li').count()).resolves.toBe(2);
    await expect(card(page).locator(':scope > p.muted.small').textContent()).resolves.toBe('비밀번호는 키 모음에 저장돼요.');
    // The last failed poll stands under the buttons while the card has nothing of its own to say.
    await expect.poll(() => badge(page).evaluate((b) => [b.className, b.textContent])).toEqual(['badge badge-live', '연결 안 됨']);
    await expect(card(page).locator('p.msg-error').textContent()).resolves.toBe(WRONG_PASSWORD.message);
    await expect(card(page).getByRole('button', { name: '연결 설정 지우기' }).count()).resolves.toBe(1);
  });

  it('the port field keeps digits only, five at most; a bad port is refused without the core, and the status is refreshed', async () => {
    const { page, host } = await settings((h) => h.answer('obs_setup_get', REMOTE));
    const port = field(page, '포트');
    await expect.poll(() => port.inputValue()).toBe('4460');
    await port.fill('');
    await port.pressSequentially('4a4b5c5');
    await expect(port.inputValue()).resolves.toBe('4455');
    await port.pressSequentially('123');
    await expect(port.inputValue()).resolves.toBe('44551');
    for (const bad of ['', '0', '65536']) {
      await port.fill(bad);
      const polls = host.count('obs_status');
      await saveButton(page).click();
      await expect.poll(() => cardMessage(page).textContent()).toBe('포트 번호를 확인해 주세요. 보통 4455예요.');
      await expect(cardMessage(page).getAttribute('class')).resolves.toBe('msg msg-error');
      await expect.poll(() => host.count('obs_status')).toBe(polls + 1);
      await expect(saveButton(page).isEnabled()).resolves.toBe(true);
    }
    expect(host.count('obs_setup_save')).toBe(0);
  });

  it('an address of spaces keeps the save button disabled', async () => {
    const { page } = await settings((h) => h.answer('obs_setup_get', LOCAL).answer('obs_detect', null));
    await card(page).locator('label.choice', { hasText: '다른 PC의 OBS' }).click();
    await field(page, 'OBS가 켜진 PC 주소').fill('   ');
    await expect(saveButton(page).isDisabled()).resolves.toBe(true);
    await field(page, 'OBS가 켜진 PC 주소').fill(' obs.lan ');
    await expect(saveButton(page).isEnabled()).resolves.toBe(true);
  });

  it('saves with the typed address, the port and the password, then shows the connection and empties the password', async () => {
    const saved = deferred();
    let setup: unknown = LOCAL;
    const { page, host } = await settings((h) =>
      h.on('obs_setup_get', () => setup).on('obs_setup_save', () => saved.promise).answer('obs_status', OBS_STATUS),
    );
    await card(page).locator('label.choice', { hasText: '다른 PC의 OBS' }).click();
    await expect(field(page, '포트').inputValue()).resolves.toBe('4455');
    await field(page, 'OBS가 켜진 PC 주소').fill(' obs.lan ');
    await field(page, '포트').fill('4456');
    await field(page, '비밀번호').fill('pw!');
    await saveButton(page).click();
    await expect.poll(() => cardMessage(page).textContent()).toBe('연결해 보는 중…');
    await expect(saveButton(page).isDisabled()).resolves.toBe(true);
    await expect(card(page).locator('.actions .spinner-small').count()).resolves.toBe(1);
    expect(host.argsOf('obs_setup_save')).toEqual([{ setup: { mode: 'remote', host: ' obs.lan ', port: 4456, password: 'pw!' } }]);
    setup = { mode: 'remote', host: 'obs.lan', port: 4456, hasPassword: true };
    const polls = host.count('obs_status');
    saved.resolve({ ...OBS_STATUS, obsVersion: '31.0.0', scene: '메인' });
    await expect
      .poll(() => cardMessage(page).textContent())
      .toBe("연결됐어요 (OBS 31.0.0, 지금 장면: 메인). 이제 '방송 찾기'에서 'OBS에 넣기'를 쓸 수 있어요.");
    await expect(cardMessage(page).getAttribute('class')).resolves.toBe('msg msg-ok');
    await expect(field(page, '비밀번호').inputValue()).resolves.toBe('');
    await expect(field(page, '비밀번호').getAttribute('placeholder')).resolves.toBe('••••••••');
    await expect(card(page).locator('label.field-wide').evaluate((l) => l.firstChild?.textContent)).resolves.toBe(
      '비밀번호 (저장돼 있어요. 바꿀 때만 넣으세요)',
    );
    await expect.poll(() => host.count('obs_status')).toBe(polls + 1);
    await expect.poll(() => badge(page).textContent()).toBe('연결됨 · OBS 30.2.3');

    // Saving again without typing a password keeps the stored one: no password is sent.
    host.answer('obs_setup_save', OBS_STATUS);
    await saveButton(page).click();
    await expect.poll(() => host.count('obs_setup_save')).toBe(2);
    expect(host.argsOf('obs_setup_save')[1]).toEqual({ setup: { mode: 'remote', host: ' obs.lan ', port: 4456 } });
  });

  it('a failed test shows the core text, keeps the typed password and reads the saved setup again', async () => {
    let setup: unknown = LOCAL;
    const { page, host } = await settings((h) =>
      h.on('obs_setup_get', () => setup).on('obs_setup_save', () => {
        setup = { mode: 'remote', host: 'obs.lan', port: 4455, hasPassword: true };
        throw WRONG_PASSWORD;
      }),
    );
    await card(page).locator('label.choice', { hasText: '다른 PC의 OBS' }).click();
    await field(page, 'OBS가 켜진 PC 주소').fill('obs.lan');
    await field(page, '비밀번호').fill('wrong');
    await saveButton(page).click();
    await expect.poll(() => cardMessage(page).textContent()).toBe(WRONG_PASSWORD.message);
    await expect(cardMessage(page).getAttribute('role')).resolves.toBe('alert');
    await expect(field(page, '비밀번호').inputValue()).resolves.toBe('wrong');
    expect(host.count('obs_setup_get')).toBe(2);
    await expect(field(page, '비밀번호').getAttribute('placeholder')).resolves.toBe('••••••••');
    // Still on the settings page: obs-setup never signs anybody out.
    await expect(page.locator('.nav-item.active').textContent()).resolves.toBe('설정');
  });

  it('clears without asking; the card then reads as not set up', async () => {
    const { page, host } = await settings((h) =>
      h.answer('obs_setup_get', REMOTE).answer('obs_setup_clear', null).reject('obs_status', OBS_SETUP_MISSING),
    );
    await expect.poll(() => badge(page).textContent()).toBe('연결 안 됨');
    await field(page, '비밀번호').fill('typed');
    const polls = host.count('obs_status');
    await card(page).getByRole('button', { name: '연결 설정 지우기' }).click();
    await expect.poll(() => cardMessage(page).textContent()).toBe('OBS 연결 설정을 지웠어요.');
    await expect(cardMessage(page).getAttribute('class')).resolves.toBe('msg msg-muted');
    expect(host.argsOf('obs_setup_clear')).toEqual([{}]);
    await expect(page.getByRole('alertdialog').count()).resolves.toBe(0);
    await expect(card(page).getByRole('button', { name: '연결 설정 지우기' }).count()).resolves.toBe(0);
    await expect(field(page, '비밀번호').inputValue()).resolves.toBe('');
    await expect(badge(page).evaluate((b) => [b.className, b.textContent])).resolves.toEqual(['badge badge-muted', '설정 전']);
    await expect.poll(() => host.count('obs_status')).toBe(polls + 1);
    // Nothing saved: the failing poll is no longer shown under the buttons.
    await expect(card(page).locator('p.msg-error').count()).resolves.toBe(0);
  });

  it('a failed clear shows its text and changes nothing else', async () => {
    const { page } = await settings((h) =>
      h.answer('obs_setup_get', REMOTE).reject('obs_setup_clear', { code: 'error', message: '설정을 저장하지 못했어요: disk full' }),
    );
    await card(page).getByRole('button', { name: '연결 설정 지우기' }).click();
    await expect.poll(() => cardMessage(page).textContent()).toBe('설정을 저장하지 못했어요: disk full');
    await expect(card(page).getByRole('button', { name: '연결 설정 지우기' }).count()).resolves.toBe(1);
  });
});

describe('OBS connection card, this PC', () => {
  it.each([
    ['found and on', DETECTED, 'msg msg-ok', '찾았어요: 포트 4455 · 비밀번호는 OBS 설정에서 저절로 읽어요', 0],
    ['found without a password', { ...DETECTED, authRequired: false, port: 4470 }, 'msg msg-ok', '찾았어요: 포트 4470 · 비밀번호 없음', 0],
    ['found but off', { ...DETECTED, enabled: false }, 'msg msg-muted', 'OBS의 WebSocket 서버가 꺼져 있어요. 아래 순서대로 켜 주세요.', 3],
    ['not found', null, 'msg msg-muted', "이 PC에서 OBS 설정을 찾지 못했어요. OBS가 다른 PC에 있으면 '다른 PC의 OBS'를 고르세요.", 0],
  ])('%s', async (_, detected, kind, text, steps) => {
    const { page } = await settings((h) => h.answer('obs_detect', detected));
    const line = card(page).locator(':scope > p.msg').first();
    await expect.poll(() => line.evaluate((m) => [m.className, m.textContent])).toEqual([kind, text]);
    await expect(card(page).locator('.steps li').count()).resolves.toBe(steps);
    await expect(card(page).locator('.choice.active strong').textContent()).resolves.toBe('이 PC의 OBS');
  });

  it('saves this PC with the mode alone, though the other place has typed fields', async () => {
    const { page, host } = await settings((h) => h.answer('obs_detect', DETECTED).answer('obs_setup_save', OBS_STATUS));
    await card(page).locator('label.choice', { hasText: '다른 PC의 OBS' }).click();
    await field(page, 'OBS가 켜진 PC 주소').fill('obs.lan');
    await field(page, '비밀번호').fill('pw');
    await card(page).locator('label.choice', { hasText: '이 PC의 OBS' }).click();
    await saveButton(page).click();
    await expect.poll(() => host.argsOf('obs_setup_save')).toEqual([{ setup: { mode: 'dodid' } }]);
    // The other place keeps what was typed.
    await card(page).locator('label.choice', { hasText: '다른 PC의 OBS' }).click();
    await expect(field(page, 'OBS가 켜진 PC 주소').inputValue()).resolves.toBe('obs.lan');
  });

  it.each<[string, Handler, string]>([
    ['connects', () => OBS_STATUS, "연결됐어요 (OBS 30.2.3, 지금 장면: 합방 장면). 이제 '방송 찾기'에서 'OBS에 넣기'를 쓸 수 있어요."],
    [
      'fails',
      () => {
        throw OBS_TIMEOUT;
      },
      OBS_TIMEOUT.message,
    ],
  ])('a save that %s reads the detection again: the server switched on meanwhile shows as found', async (_, saveAnswer, message) => {
    const detections = [{ ...DETECTED, enabled: false }, DETECTED];
    const { page, host } = await settings((h) => h.on('obs_detect', () => detections.shift()).on('obs_setup_save', saveAnswer));
    const line = card(page).locator(':scope > p.msg').first();
    await expect.poll(() => line.textContent()).toBe('OBS의 WebSocket 서버가 꺼져 있어요. 아래 순서대로 켜 주세요.');
    await expect(card(page).locator('.steps li').count()).resolves.toBe(3);
    await saveButton(page).click();
    await expect.poll(() => cardMessage(page).textContent()).toBe(message);
    await expect(line.evaluate((m) => [m.className, m.textContent])).resolves.toEqual([
      'msg msg-ok',
      '찾았어요: 포트 4455 · 비밀번호는 OBS 설정에서 저절로 읽어요',
    ]);
    await expect(card(page).locator('.steps li').count()).resolves.toBe(0);
    expect(host.count('obs_detect')).toBe(2);
    expect(host.count('obs_setup_get')).toBe(2);
  });

  it('failed first reads are silent: nothing saved, nothing found opens on another PC', async () => {
    const { page } = await settings((h) => h.reject('obs_setup_get', 'Command obs_setup_get not found').reject('obs_detect', 'x'));
    await expect.poll(() => card(page).locator('.choice.active strong').textContent()).toBe('다른 PC의 OBS');
    await expect(badge(page).textContent()).resolves.toBe('설정 전');
    await expect(card(page).locator('.msg').count()).resolves.toBe(0);
  });
});

describe('settings screen', () => {
  it('shows the account, the key renewal card and the version', async () => {
    const { page } = await settings((h) => h.answer('session', { ...ME, admin: true }));
    const cards = page.locator('.narrow-page > .card');
    await expect(cards.locator('.card-head h2').allTextContents()).resolves.toEqual(['OBS 연결', '계정', '내 주소 새로 만들기']);
    await expect(cards.nth(1).locator('.actions > span').first().textContent()).resolves.toBe('치지직 테스트 스트리머(으)로 로그인했어요.');
    await expect(cards.nth(1).locator('.badge-admin').textContent()).resolves.toBe('관리자');
    await expect(cards.nth(2).locator('p.muted').textContent()).resolves.toBe(
      'OBS에 넣는 주소에는 내 열쇠가 들어 있어요. 주소가 방송 화면이나 다른 사람에게 알려졌을 때만 새로 만드세요.',
    );
    await expect(cards.nth(2).getByRole('button', { name: '새로 만들기' }).getAttribute('class')).resolves.toBe('btn btn-danger-ghost');
    await expect.poll(() => page.locator('.app-info').textContent()).toBe('Parvel 0.2.2');
  });

  it('leaves the version out when app_info fails', async () => {
    const { page, host } = await settings((h) => h.reject('app_info', 'Command app_info not found'));
    await expect.poll(() => host.count('app_info')).toBe(2);
    await expect(page.locator('.app-info').count()).resolves.toBe(0);
  });

  it('renews the key only after the danger confirmation; the button waits for the call; shows the outcome', async () => {
    const rekey = deferred();
    const { page, host } = await settings((h) => h.on('rekey', () => rekey.promise));
    const renew = page.locator('.narrow-page > .card').nth(2).getByRole('button', { name: '새로 만들기' });
    await renew.click();
    const dialog = page.getByRole('alertdialog');
    await expect(page.locator('#confirm-title').textContent()).resolves.toBe('내 주소 새로 만들기');
    await expect(dialog.locator('p').textContent()).resolves.toBe(
      '새로 만들면 지금까지 OBS에 넣은 방송 소스와 OBS 도크 주소가 모두 멈춰요. 주소가 다른 사람에게 알려졌을 때만 쓰세요. 계속할까요?',
    );
    await expect(dialog.locator('.btn-danger').textContent()).resolves.toBe('새로 만들기');
    await dialog.getByRole('button', { name: '취소' }).click();
    await new Promise((r) => setTimeout(r, 100));
    expect(host.count('rekey')).toBe(0);

    await renew.click();
    await page.getByRole('alertdialog').locator('.btn-danger').click();
    await expect.poll(() => renew.isDisabled()).toBe(true);
    rekey.resolve(null);
    await expect.poll(() => renew.isDisabled()).toBe(false);
    const line = page.locator('.narrow-page > .card').nth(2).locator('.msg');
    await expect.poll(() => line.textContent()).toBe("새 주소를 만들었어요. OBS에 넣어 둔 방송 소스는 지우고 '방송 찾기'에서 다시 넣어 주세요.");
    expect(host.argsOf('rekey')).toEqual([{}]);
  });

  it.each([
    ['a failure shows its text', { code: 'error', message: '키 모음에 저장하지 못했어요: locked' }, false],
    ['unauthorized returns to the sign-in screen', { code: 'unauthorized', message: '먼저 로그인해 주세요.' }, true],
  ])('renewal: %s', async (_, failure, signedOut) => {
    const { page } = await settings((h) => h.reject('rekey', failure));
    await page.locator('.narrow-page > .card').nth(2).getByRole('button', { name: '새로 만들기' }).click();
    await page.getByRole('alertdialog').locator('.btn-danger').click();
    if (signedOut) {
      await expect.poll(() => page.locator('.login-card').textContent()).toContain(failure.message);
    } else {
      await expect.poll(() => page.locator('.narrow-page > .card').nth(2).locator('.msg-error').textContent()).toBe(failure.message);
    }
  });

  it('logs out after the confirmation and shows the sign-in screen', async () => {
    const { page, host } = await settings(() => {});
    await page.locator('.narrow-page').getByRole('button', { name: '로그아웃' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: '로그아웃' }).click();
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).waitFor();
    expect(host.argsOf('logout')).toEqual([{}]);
  });
});
