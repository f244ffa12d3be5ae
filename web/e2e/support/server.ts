// Serves the built page the way the desktop host does: from a table of the files in dist/, an unknown
// path falling back to the document, and every document sent with the page's security policy plus the
// hash of its one script.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

export const DIST = fileURLToPath(new URL('../../../dist', import.meta.url));

export const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; " +
  'connect-src ipc: http://ipc.localhost; font-src \'self\' data:';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

/** Every file of the folder, keyed by its path with a leading "/". */
export function distFiles(dir = DIST): Map<string, Buffer> {
  const files = new Map<string, Buffer>();
  const walk = (at: string) => {
    for (const name of readdirSync(at)) {
      const path = join(at, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.set('/' + relative(dir, path).split('\\').join('/'), readFileSync(path));
    }
  };
  walk(dir);
  return files;
}

/** The policy a document is served with: the script hashes join script-src. */
export function documentPolicy(files: Map<string, Buffer>): string {
  const hashes = [...files]
    .filter(([key]) => key.endsWith('.js'))
    .map(([, bytes]) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`);
  return POLICY.replace("script-src 'self'", `script-src 'self' ${hashes.join(' ')}`);
}

function lookup(files: Map<string, Buffer>, rawPath: string): [string, Buffer] | null {
  let path = decodeURIComponent(rawPath).replace(/^\//, '');
  if (path.endsWith('/')) path = path.slice(0, -1);
  if (path === '') path = 'index.html';
  for (const key of [path, `${path}.html`, `${path}/index.html`, 'index.html']) {
    const bytes = files.get('/' + key);
    if (bytes) return ['/' + key, bytes];
  }
  return null;
}

export type PageServer = { origin: string; policy: string; close: () => Promise<void> };

export async function servePage(): Promise<PageServer> {
  const files = distFiles();
  const policy = documentPolicy(files);
  const server = createServer((req, res) => {
    const found = lookup(files, new URL(req.url ?? '/', 'http://x').pathname);
    if (!found) {
      res.writeHead(404).end();
      return;
    }
    const [key, bytes] = found;
    const headers: Record<string, string> = { 'Content-Type': TYPES[extname(key)] ?? 'application/octet-stream' };
    if (key.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers).end(bytes);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    policy,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
