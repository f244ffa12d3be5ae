import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { ME, useJourneys } from './support/journey';

const env = useJourneys();

/** Signs in, opens the settings page and asks to log out, which opens the confirmation dialog. */
async function openDialog(page: Page) {
  await page.getByRole('button', { name: '설정', exact: true }).click();
  await page.locator('.narrow-page').getByRole('button', { name: '로그아웃' }).click();
  const dialog = page.getByRole('alertdialog');
  await dialog.waitFor();
  return dialog;
}

describe('confirmation dialog', () => {
  it('is labelled by its title, shows the message, and puts the focus on 취소', async () => {
    const { page } = await env.start((h) => h.answer('session', ME));
    const dialog = await openDialog(page);
    await expect(dialog.getAttribute('aria-modal')).resolves.toBe('true');
    await expect(dialog.getAttribute('aria-labelledby')).resolves.toBe('confirm-title');
    await expect(page.locator('#confirm-title').textContent()).resolves.toBe('로그아웃');
    await expect(dialog.locator('p').textContent()).resolves.toBe(
      '이 PC에서 로그아웃할까요? OBS에 넣어 둔 방송 소스는 그대로 나와요.',
    );
    await expect(dialog.locator('.dialog-actions button').allTextContents()).resolves.toEqual(['취소', '로그아웃']);
    await expect(dialog.locator('.dialog-actions button').evaluateAll((b) => b.map((x) => x.className))).resolves.toEqual([
      'btn',
      'btn btn-primary',
    ]);
    await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe('취소');
    await expect(page.locator('.overlay').evaluate((o) => getComputedStyle(o).zIndex)).resolves.toBe('10');
  });

  it.each([
    ['Escape', async (page: Page) => page.keyboard.press('Escape')],
    ['the 취소 button', async (page: Page) => page.getByRole('alertdialog').getByRole('button', { name: '취소' }).click()],
    ['a press on the backdrop', async (page: Page) => {
      await page.mouse.move(8, 8);
      await page.mouse.down();
    }],
  ])('%s answers no: the dialog closes and nothing is called', async (_, answerNo) => {
    const { page, host } = await env.start((h) => h.answer('session', ME));
    await openDialog(page);
    await answerNo(page);
    await expect.poll(() => page.locator('.overlay').count()).toBe(0);
    await page.mouse.up();
    expect(host.count('logout')).toBe(0);
    await expect(page.locator('.nav-item.active').textContent()).resolves.toBe('설정');
  });

  it('a press that starts inside the box and is released on the backdrop does not close it', async () => {
    const { page, host } = await env.start((h) => h.answer('session', ME));
    const dialog = await openDialog(page);
    const box = (await dialog.locator('p').boundingBox())!;
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(8, 8, { steps: 4 });
    await page.mouse.up();
    await page.mouse.click(box.x + 5, box.y + 5);
    expect(await page.locator('.overlay').count()).toBe(1);
    expect(host.count('logout')).toBe(0);
  });

  it.each([
    ['answers', (h: import('./support/mockHost').MockHost) => h.answer('logout', null)],
    ['fails', (h: import('./support/mockHost').MockHost) => h.reject('logout', { code: 'error', message: '키 모음에서 지우지 못했어요: x' })],
  ])('confirming signs out when logout %s: the sign-in screen shows without a notice', async (_, script) => {
    const { page, host } = await env.start((h) => {
      h.answer('session', ME);
      script(h);
    });
    await openDialog(page);
    await page.getByRole('alertdialog').getByRole('button', { name: '로그아웃' }).click();
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).waitFor();
    expect(host.argsOf('logout')).toEqual([{}]);
    expect(await page.locator('.msg').count()).toBe(0);
    expect(await page.locator('.overlay').count()).toBe(0);
  });
});
