// Channels, live answers and still images for the journeys of the main road. Pictures are served by
// the browser context itself under https://img.test/, so no request leaves the machine.
import type { BrowserContext, Page } from 'playwright-core';
import type { ChannelHit } from '../../src/host/types';

export const IMG = 'https://img.test';

export const hit = (channelId: string, more: Partial<ChannelHit> = {}): ChannelHit => ({
  channelId,
  channelName: `채널 ${channelId}`,
  imageUrl: null,
  verified: false,
  followers: 1234,
  live: false,
  ...more,
});

export const liveInfo = (channelId: string, more: Record<string, unknown> = {}) => ({
  channelId,
  channelName: `채널 ${channelId}`,
  live: true,
  title: '오늘의 방송',
  viewers: 12345,
  blocked: null,
  hls: 'https://video.test/hls.m3u8',
  llhls: null,
  thumbnail: `${IMG}/still-16x9.svg`,
  ...more,
});

/** Stills by name: "still-WxH.svg" is a picture of that size; "broken.svg" fails to load. */
export async function serveImages(context: BrowserContext): Promise<string[]> {
  const seen: string[] = [];
  await context.route(`${IMG}/**`, (route) => {
    const url = new URL(route.request().url());
    seen.push(url.pathname + url.search);
    const size = /still-(\d+)x(\d+)/.exec(url.pathname);
    if (!size) return route.fulfill({ status: 404, body: '' });
    const [w, h] = [Number(size[1]) * 80, Number(size[2]) * 80];
    const body = `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}"><rect width="${w}" height="${h}" fill="#2a6"/></svg>`;
    return route.fulfill({ status: 200, contentType: 'image/svg+xml', body });
  });
  return seen;
}

/** Types a query into the search page's field and submits it. */
export async function search(page: Page, query: string) {
  const field = page.getByRole('searchbox', { name: '띄울 채널 이름' });
  await field.fill(query);
  await field.press('Enter');
}

/** Searches for one channel, whose detail then opens by itself. */
export async function openDetail(page: Page, query = 'a') {
  await search(page, query);
  await page.locator('.detail').waitFor();
}
