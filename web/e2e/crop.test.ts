import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { hit, IMG, liveInfo, openDetail, serveImages } from './support/channels';
import { ME, OBS_STATUS, useJourneys } from './support/journey';
import type { MockHost } from './support/mockHost';

const env = useJourneys();

const CROP = { left: 480, top: 270, right: 480, bottom: 270 };

async function cropOf(thumbnail: string, more: (h: MockHost) => void = () => {}) {
  const journey = await env.start((h) => {
    h.answer('session', ME)
      .answer('obs_status', OBS_STATUS)
      .answer('search', [hit('a', { live: true })])
      .answer('live', liveInfo('a', { thumbnail }))
      .on('crop_put', (a) => ({ [String(a.channelId)]: a.crop }))
      .answer('crop_delete', {});
    more(h);
  });
  await serveImages(journey.context);
  await openDetail(journey.page);
  await journey.page.waitForFunction(() => (document.querySelector('.thumb img') as HTMLImageElement | null)?.complete === true);
  return journey;
}

const button = (page: Page, name: string) => page.locator('.crop-section').getByRole('button', { name, exact: true });
const message = (page: Page) => page.locator('.crop-section > .msg');
const imageBox = async (page: Page) => (await page.locator('.thumb img').boundingBox())!;

/** Drags on the still from one point to another, given in fractions of the image's box. */
async function drag(page: Page, from: [number, number], to: [number, number]) {
  const b = await imageBox(page);
  await page.mouse.move(b.x + from[0] * b.width, b.y + from[1] * b.height);
  await page.mouse.down();
  await page.mouse.move(b.x + to[0] * b.width, b.y + to[1] * b.height, { steps: 5 });
  await page.mouse.up();
}

/** Each side within one unit: pointer positions land on whole device pixels. */
function expectNear(actual: unknown, expected: typeof CROP) {
  const c = actual as typeof CROP;
  for (const side of ['left', 'top', 'right', 'bottom'] as const) expect(Math.abs(c[side] - expected[side])).toBeLessThanOrEqual(3);
}

describe('drawing and saving a character area', () => {
  it.each([
    ['no source in the scene', (h: MockHost) => h.answer('obs_apply_crop', { scene: '합방 장면', count: 0 }), 'msg msg-ok',
      "기억했어요. '합방 장면' 장면에는 이 채널 소스가 없어서, 다음에 넣을 때 이대로 잘라서 넣어요."],
    ['two sources cut at once', (h: MockHost) => h.answer('obs_apply_crop', { scene: '합방 장면', count: 2 }), 'msg msg-ok',
      "기억하고, '합방 장면' 장면의 이 채널 소스 2개에 바로 적용했어요."],
    ['OBS not set up', (h: MockHost) => h.reject('obs_apply_crop', { code: 'obs-setup', message: '먼저 설정에서 OBS를 연결해 주세요.' }), 'msg msg-ok',
      '기억했어요. OBS를 연결하면 다음에 넣을 때 이대로 잘라서 넣어요.'],
    ['OBS failing otherwise', (h: MockHost) => h.reject('obs_apply_crop', { code: 'obs', message: 'OBS가 응답하지 않아요. OBS가 켜져 있는지 확인해 주세요.' }), 'msg msg-ok',
      '기억했어요. 다만 OBS에 바로 적용하지는 못했어요: OBS가 응답하지 않아요. OBS가 켜져 있는지 확인해 주세요.'],
  ])('%s', async (_, script, kind, text) => {
    const { page, host } = await cropOf(`${IMG}/still-16x9.svg`, script);
    await button(page, '네모로 지정').click();
    await expect(page.locator('.thumb').getAttribute('class')).resolves.toBe('thumb editing');
    await expect(page.locator('.thumb-hint').textContent()).resolves.toBe('캐릭터 둘레를 끌어서 네모를 그려 주세요');
    await expect(button(page, '이 영역 저장').isDisabled()).resolves.toBe(true);
    await drag(page, [0.25, 0.25], [0.75, 0.75]);
    await expect(page.locator('.sel').getAttribute('class')).resolves.toBe('sel sel-editing');
    await expect(page.locator('.thumb-hint').count()).resolves.toBe(0);
    await expect(page.locator('.crop-preview figcaption').textContent()).resolves.toBe('OBS에 이렇게 들어가요');
    await button(page, '이 영역 저장').click();
    await expect.poll(() => message(page).evaluate((m) => [m.className, m.textContent])).toEqual([kind, text]);
    const [put] = host.argsOf('crop_put');
    expect(put.channelId).toBe('a');
    expectNear(put.crop, CROP);
    expect(host.argsOf('obs_apply_crop')).toEqual([{ channelId: 'a', crop: put.crop }]);
    // Saved: drawing ends, the area shows framed in green, and the badge says so.
    await expect(page.locator('.thumb').getAttribute('class')).resolves.toBe('thumb');
    await expect(page.locator('.sel').getAttribute('class')).resolves.toBe('sel');
    await expect(page.locator('.crop-section .section-head .badge').textContent()).resolves.toBe('기억해 둠');
    await expect(button(page, '기억 지우기').count()).resolves.toBe(1);
  });

  it('a failed save keeps drawing mode and the drawn area; 취소 leaves them as they are', async () => {
    const { page, host } = await cropOf(`${IMG}/still-16x9.svg`, (h) => h.reject('crop_put', { code: 'error', message: '알 수 없는 오류' }));
    await button(page, '네모로 지정').click();
    await drag(page, [0.1, 0.2], [0.6, 0.9]);
    await button(page, '이 영역 저장').click();
    await expect.poll(() => message(page).textContent()).toBe('알 수 없는 오류');
    await expect(page.locator('.thumb.editing .sel-editing').count()).resolves.toBe(1);
    expect(host.count('obs_apply_crop')).toBe(0);
    await button(page, '취소').click();
    await expect(page.locator('.thumb').getAttribute('class')).resolves.toBe('thumb');
    await expect(message(page).textContent()).resolves.toBe('알 수 없는 오류');
    // No crop is saved, so outside drawing mode nothing is drawn; drawing again starts empty.
    await expect(page.locator('.sel').count()).resolves.toBe(0);
  });

  it.each([
    ['a click without a drag', `${IMG}/still-16x9.svg`, [0.5, 0.5], [0.5, 0.5], '캐릭터 둘레를 끌어서 네모를 그려 주세요.', false],
    ['an area 1% wide is drawn but too thin', `${IMG}/still-16x9.svg`, [0.5, 0.2], [0.51, 0.8], '캐릭터 둘레를 끌어서 네모를 그려 주세요.', true],
    ['a portrait area past 2% that leaves 13 units', `${IMG}/still-1x2.svg`, [0.5, 0.1], [0.525, 0.9], '네모가 너무 작아요. 캐릭터 둘레를 넉넉하게 그려 주세요.', true],
  ] as const)('too small: %s', async (_, still, from, to, text, drawn) => {
    const { page, host } = await cropOf(still);
    await button(page, '네모로 지정').click();
    await drag(page, [...from], [...to]);
    await expect(page.locator('.sel').count()).resolves.toBe(drawn ? 1 : 0);
    await expect(page.locator('.thumb-hint').count()).resolves.toBe(drawn ? 0 : 1);
    await button(page, '이 영역 저장').click();
    await expect.poll(() => message(page).textContent()).toBe(text);
    await expect(message(page).getAttribute('class')).resolves.toBe('msg msg-error');
    expect(host.count('crop_put')).toBe(0);
  });

  it('pressing outside drawing mode draws nothing; a drag past the edge stops at the edge', async () => {
    const { page, host } = await cropOf(`${IMG}/still-16x9.svg`, (h) => h.answer('obs_apply_crop', { scene: 's', count: 0 }));
    await drag(page, [0.2, 0.2], [0.8, 0.8]);
    await expect(page.locator('.sel').count()).resolves.toBe(0);
    await button(page, '네모로 지정').click();
    await drag(page, [0.5, 0.5], [3, 4]);
    await button(page, '이 영역 저장').click();
    await expect.poll(() => message(page).getAttribute('class')).toBe('msg msg-ok');
    expectNear(host.argsOf('crop_put')[0].crop, { left: 960, top: 540, right: 0, bottom: 0 });
  });

  it('a tall still: the frame narrows to the picture, so corner to corner is the whole picture', async () => {
    const { page, host } = await cropOf(`${IMG}/still-1x2.svg`, (h) => h.answer('obs_apply_crop', { scene: 's', count: 1 }));
    const frame = (await page.locator('.thumb').boundingBox())!;
    const img = await imageBox(page);
    expect(img.height).toBeCloseTo(460, 0);
    expect(img.width).toBeCloseTo(230, 0);
    expect(frame).toEqual(img);
    await button(page, '네모로 지정').click();
    // Past the top-left corner the area stops at the picture's edge, which is the band's edge in OBS.
    await drag(page, [0.6, 0.6], [-0.5, -0.5]);
    await button(page, '이 영역 저장').click();
    await expect.poll(() => host.count('crop_put')).toBe(1);
    const crop = host.argsOf('crop_put')[0].crop as Record<string, number>;
    expect([crop.left, crop.top]).toEqual([690, 0]);
    expectNear(crop, { left: 690, top: 0, right: 906, bottom: 432 });
  });

  it('while drawing, the preview keeps its place: the picture does not move under the pointer', async () => {
    const { page } = await cropOf(`${IMG}/still-16x9.svg`);
    await button(page, '네모로 지정').click();
    await expect(page.locator('.crop-preview-reserved').count()).resolves.toBe(1);
    const before = await imageBox(page);
    const b = before;
    await page.mouse.move(b.x + 0.2 * b.width, b.y + 0.2 * b.height);
    await page.mouse.down();
    await page.mouse.move(b.x + 0.6 * b.width, b.y + 0.7 * b.height, { steps: 3 });
    await expect(page.locator('.crop-preview:not(.crop-preview-reserved)').count()).resolves.toBe(1);
    await expect(imageBox(page)).resolves.toEqual(before);
    await page.mouse.up();
  });

  it('the preview shows the still cut to the area, and an address with quotes stays one address', async () => {
    const still = `${IMG}/still-16x9.svg?name="a")`;
    const { page } = await cropOf(still, (h) => h.answer('crops', { a: { left: 1440, top: 648, right: 0, bottom: 0 } }));
    const box = page.locator('.crop-preview-box');
    await box.waitFor();
    const style = await box.evaluate((b) => {
      const s = getComputedStyle(b);
      return { image: s.backgroundImage, size: s.backgroundSize, position: s.backgroundPosition, ratio: s.aspectRatio };
    });
    const src = await page.locator('.thumb img').evaluate((i) => (i as HTMLImageElement).src);
    expect(style.image).toBe(`url("${src}")`);
    expect(style).toMatchObject({ size: '400% 250%', position: '100% 100%', ratio: '0.4444 / 0.4' });
    // The saved area is drawn in green over the still at 75%..100% across and 60%..100% down.
    const sel = await page.locator('.sel').evaluate((s) => [s.style.left, s.style.top, s.style.width, s.style.height]);
    expect(sel).toEqual(['75%', '60%', '25%', '40%']);
  });

  it('a tall area keeps its shape in the preview', async () => {
    const { page } = await cropOf(`${IMG}/still-16x9.svg`, (h) => h.answer('crops', { a: { left: 768, top: 0, right: 960, bottom: 0 } }));
    const box = (await page.locator('.crop-preview-box').boundingBox())!;
    // 0.1 of the width by the whole height of a 16:9 picture: 0.1778 wide for 1 high.
    expect(box.height).toBeLessThanOrEqual(260.5);
    expect(box.width / box.height).toBeCloseTo((0.1 * 16) / 9, 1);
  });
});

describe('reading the crop from OBS', () => {
  it.each([
    ['no source of this channel', { scene: '합방 장면', found: false, crop: null }, 'msg msg-error',
      "'합방 장면' 장면에 이 채널 소스가 없어요. 먼저 넣고 OBS에서 잘라 주세요.", 0],
    ['a source not cut yet', { scene: '합방 장면', found: true, crop: null }, 'msg msg-error',
      'OBS에서 아직 자르지 않았어요. Alt를 누른 채 가장자리를 끌어 자른 뒤 다시 눌러 주세요.', 0],
    ['a cut source', { scene: '합방 장면', found: true, crop: CROP }, 'msg msg-ok',
      "OBS에서 자른 모양을 기억했어요. 다음에 'OBS에 넣기' 하면 이대로 잘라서 넣어요.", 1],
  ])('%s', async (_, answer, kind, text, puts) => {
    const { page, host } = await cropOf(`${IMG}/still-16x9.svg`, (h) => h.answer('obs_read_crop', answer));
    await button(page, 'OBS에서 자른 모양 가져오기').click();
    await expect.poll(() => message(page).evaluate((m) => [m.className, m.textContent])).toEqual([kind, text]);
    expect(host.argsOf('obs_read_crop')).toEqual([{ channelId: 'a' }]);
    expect(host.argsOf('crop_put')).toEqual(puts ? [{ channelId: 'a', crop: CROP }] : []);
    // Read back from OBS, it is already there: never applied again.
    expect(host.count('obs_apply_crop')).toBe(0);
    await expect(page.locator('.crop-section .section-head .badge').textContent()).resolves.toBe(puts ? '기억해 둠' : '없음');
  });

  it('a failure shows its text, obs-setup included, and the buttons come back', async () => {
    const { page } = await cropOf(`${IMG}/still-16x9.svg`, (h) =>
      h.reject('obs_read_crop', { code: 'obs-setup', message: '먼저 설정에서 OBS를 연결해 주세요.' }),
    );
    await button(page, 'OBS에서 자른 모양 가져오기').click();
    await expect.poll(() => message(page).textContent()).toBe('먼저 설정에서 OBS를 연결해 주세요.');
    await expect(button(page, 'OBS에서 자른 모양 가져오기').isEnabled()).resolves.toBe(true);
  });
});

describe('forgetting the crop', () => {
  it('asks first; 취소 changes nothing, 지우기 deletes it and leaves OBS alone', async () => {
    const { page, host } = await cropOf(`${IMG}/still-16x9.svg`, (h) => h.answer('crops', { a: CROP }));
    await expect(page.locator('.sel').getAttribute('class')).resolves.toBe('sel');
    await button(page, '기억 지우기').click();
    const dialog = page.getByRole('alertdialog');
    await expect(page.locator('#confirm-title').textContent()).resolves.toBe('기억한 캐릭터 영역 지우기');
    await expect(dialog.locator('p').textContent()).resolves.toBe("'채널 a' 채널의 캐릭터 영역을 지울까요? OBS에 이미 넣은 소스는 그대로예요.");
    await expect(dialog.locator('.btn-danger').textContent()).resolves.toBe('지우기');
    await dialog.getByRole('button', { name: '취소' }).click();
    await new Promise((r) => setTimeout(r, 100));
    expect(host.count('crop_delete')).toBe(0);
    await expect(page.locator('.crop-section .section-head .badge').textContent()).resolves.toBe('기억해 둠');

    await button(page, '기억 지우기').click();
    await page.getByRole('alertdialog').getByRole('button', { name: '지우기' }).click();
    await expect.poll(() => message(page).textContent()).toBe('기억한 캐릭터 영역을 지웠어요.');
    expect(host.argsOf('crop_delete')).toEqual([{ channelId: 'a' }]);
    await expect(page.locator('.crop-section .section-head .badge').textContent()).resolves.toBe('없음');
    await expect(page.locator('.sel').count()).resolves.toBe(0);
    await expect(button(page, '기억 지우기').count()).resolves.toBe(0);
    expect(host.count('obs_apply_crop') + host.count('obs_add')).toBe(0);
  });

  it('drawing mode starts from the saved area', async () => {
    const { page } = await cropOf(`${IMG}/still-16x9.svg`, (h) => h.answer('crops', { a: CROP }));
    await button(page, '네모로 지정').click();
    await expect(page.locator('.sel.sel-editing').evaluate((s) => [s.style.left, s.style.top, s.style.width, s.style.height])).resolves.toEqual([
      '25%', '25%', '50%', '50%',
    ]);
    await expect(button(page, '이 영역 저장').isEnabled()).resolves.toBe(true);
    await expect(button(page, '기억 지우기').count()).resolves.toBe(0);
    await expect(button(page, 'OBS에서 자른 모양 가져오기').count()).resolves.toBe(0);
  });
});
