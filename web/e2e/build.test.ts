import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { distFiles, documentPolicy, POLICY } from './support/server';
import { useJourneys } from './support/journey';

const BUDGET_GZIP_BYTES = 90 * 1024;

describe('the built page', () => {
  const files = distFiles();
  const names = [...files.keys()].sort();
  const html = files.get('/index.html')!.toString('utf8');

  it('is one document, one script and one style sheet, named by the document', () => {
    // The hashes decide how the two assets sort, so each is found by its kind.
    expect(names).toHaveLength(3);
    const css = names.find((n) => n.endsWith('.css'));
    const js = names.find((n) => n.endsWith('.js'));
    expect(css).toMatch(/^\/assets\/index-[\w-]{8}\.css$/);
    expect(js).toMatch(/^\/assets\/index-[\w-]{8}\.js$/);
    expect(names).toContain('/index.html');
    expect(html).toContain(`<script type="module" crossorigin src="${js}"></script>`);
    expect(html).toContain(`href="${css}"`);
  });

  it('holds no inline script or style and only an empty root in its body', () => {
    expect(html.match(/<script\b[^>]*>/g)).toHaveLength(1);
    expect(html).not.toMatch(/<script\b(?![^>]*\bsrc=)/);
    expect(html).not.toMatch(/<style\b|\sstyle=|\son\w+=/i);
    expect(html).toMatch(/<html lang="ko">/);
    expect(html).toMatch(/<meta charset="UTF-8" \/>/);
    expect(html).toMatch(/<title>Parvel<\/title>/);
    expect(html.replace(/\s+/g, '')).toContain('<body><divid="root"></div></body>');
  });

  it(`keeps script and style sheet within ${BUDGET_GZIP_BYTES} bytes gzipped together`, () => {
    const size = names
      .filter((n) => n.endsWith('.js') || n.endsWith('.css'))
      .reduce((sum, n) => sum + gzipSync(files.get(n)!, { level: 9 }).length, 0);
    console.info(`page script + style sheet: ${size} bytes gzipped (budget ${BUDGET_GZIP_BYTES})`);
    expect(size).toBeLessThanOrEqual(BUDGET_GZIP_BYTES);
  });

  it('is served under the 162-character policy with the script hash in script-src', () => {
    expect(POLICY).toHaveLength(162);
    const policy = documentPolicy(files);
    expect(policy).toMatch(/^default-src 'self'; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='; style-src/);
    expect(policy.replace(/ 'sha256-[^']+'/, '')).toBe(POLICY);
  });
});

describe('the journeys’ own watch', () => {
  const env = useJourneys();

  it('sees a policy violation and its console error when one happens (an inline script is refused)', async () => {
    const { page } = await env.start();
    await page.getByRole('button', { name: '치지직 계정으로 로그인' }).waitFor();
    await page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.append(s);
    });
    let seen: string[] = [];
    await expect.poll(async () => (seen = [...seen, ...(await env.takeProblems())]).length).toBe(2);
    expect(seen.sort()).toEqual([
      expect.stringMatching(/^console error: .*inline script/),
      'policy violation: script-src-elem inline',
    ]);
    expect(await page.evaluate(() => (window as unknown as { __inlineRan?: boolean }).__inlineRan)).toBeUndefined();
  });
});
