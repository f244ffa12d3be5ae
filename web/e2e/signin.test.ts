import { describe, expect, it } from 'vitest';
import { ME, useJourneys } from './support/journey';
import { deferred } from './support/mockHost';

const env = useJourneys();

const CANCELLED = { code: 'cancelled', message: '취소했어요.' };
const SIGN_IN = '치지직 계정으로 로그인';

describe('sign-in screen', () => {
  it('waits with a spinner and the browser text, and cancelling returns to the button with no message', async () => {
    const login = deferred();
    const { page, host } = await env.start((h) =>
      h.on('login', () => login.promise).on('cancel_wait', () => {
        login.reject(CANCELLED);
        return null;
      }),
    );
    await page.getByRole('button', { name: SIGN_IN }).click();
    const wait = page.locator('.login-wait');
    await wait.waitFor();
    await expect(wait.locator('p').textContent()).resolves.toBe(
      '브라우저에서 치지직 로그인을 마쳐 주세요. 끝나면 저절로 이 화면으로 돌아와요.',
    );
    expect(await wait.getByRole('status', { name: '기다리는 중' }).count()).toBe(1);
    expect(await page.getByRole('button', { name: SIGN_IN }).count()).toBe(0);
    await wait.getByRole('button', { name: '취소' }).click();
    await page.getByRole('button', { name: SIGN_IN }).waitFor();
    expect(host.argsOf('cancel_wait')).toEqual([{}]);
    expect(await page.locator('.msg').count()).toBe(0);
  });

  it.each([
    ['a refused channel', { code: 'denied', message: "'소리' 채널은 아직 허용되지 않았어요. 관리자에게 허용을 부탁한 뒤 다시 로그인해 주세요." }, "'소리' 채널은 아직 허용되지 않았어요. 관리자에게 허용을 부탁한 뒤 다시 로그인해 주세요."],
    ['the end of the wait', { code: 'error', message: '시간 안에 끝나지 않았어요. 다시 해 주세요.' }, '시간 안에 끝나지 않았어요. 다시 해 주세요.'],
    ['an unauthorized key check', { code: 'unauthorized', message: '허용되지 않은 키' }, '허용되지 않은 키'],
    ['a plain-text refusal', 'Command login not found', 'Command login not found'],
  ])('shows %s under the button as an alert and stays usable', async (_, rejection, text) => {
    const { page, host } = await env.start((h) => h.reject('login', rejection));
    await page.getByRole('button', { name: SIGN_IN }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    await expect(alert.textContent()).resolves.toBe(text);
    await expect(alert.getAttribute('class')).resolves.toBe('msg msg-error');
    await page.getByRole('button', { name: SIGN_IN }).click();
    await expect.poll(() => host.count('login')).toBe(2);
    // Not through fail: still the sign-in screen, no session asked again.
    expect(host.count('session')).toBe(1);
  });

  it('a cancelled attempt clears an earlier message', async () => {
    let attempt = 0;
    const { page } = await env.start((h) =>
      h.on('login', () => {
        attempt += 1;
        throw attempt === 1 ? { code: 'error', message: '치지직 로그인에 실패했어요. 잠시 뒤 앱에서 다시 해 주세요.' } : CANCELLED;
      }),
    );
    await page.getByRole('button', { name: SIGN_IN }).click();
    await page.getByRole('alert').waitFor();
    await page.getByRole('button', { name: SIGN_IN }).click();
    await expect.poll(() => page.locator('.msg').count()).toBe(0);
    await page.getByRole('button', { name: SIGN_IN }).waitFor();
  });

  it('a successful sign-in keeps the screen until the loads end, then shows the main screen on search', async () => {
    const prefs = deferred();
    const { page, host } = await env.start((h) => h.answer('login', ME).on('prefs', () => prefs.promise));
    await page.getByRole('button', { name: SIGN_IN }).click();
    await expect.poll(() => host.count('prefs')).toBe(1);
    await page.getByRole('button', { name: SIGN_IN }).waitFor();
    prefs.resolve({ quality: '480', sound: true });
    await page.locator('.shell').waitFor();
    await expect(page.locator('.nav-item.active').textContent()).resolves.toBe('방송 찾기');
    await expect(page.locator('.me-line .ellipsis').textContent()).resolves.toBe(ME.channelName);
  });
});
