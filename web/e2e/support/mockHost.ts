// The scripted stand-in for the desktop host. In the page, window.__PARVEL_HOST__.invoke hands each call
// to this object (through an exposed function) and rethrows exactly the value a handler rejects with;
// a function argument becomes an event channel that `emit` feeds, as the real host script does.
import type { Page } from 'playwright-core';

export type Handler = (args: Record<string, unknown>) => unknown;
export type Call = { cmd: string; args: Record<string, unknown> };
export type ChannelRef = { __channel: number };

type Reply = { ok: true; value: unknown } | { ok: false; error: unknown };

export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Installed in every page before its scripts run. */
export const PAGE_SIDE = `(() => {
  const channels = new Map();
  let nextChannel = 1;
  window.__mockChannels = channels;
  let visibility = 'visible';
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => visibility });
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => visibility !== 'visible' });
  window.__setVisibility = (state) => { visibility = state; document.dispatchEvent(new Event('visibilitychange')); };
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI);
  });
  window.__PARVEL_HOST__ = {
    invoke(cmd, args) {
      const plain = {};
      for (const [key, value] of Object.entries(args || {})) {
        if (typeof value === 'function') {
          const id = nextChannel++;
          channels.set(id, value);
          plain[key] = { __channel: id };
        } else plain[key] = value;
      }
      return window.__hostCall(cmd, plain).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
    },
  };
})();`;

export class MockHost {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<string, Handler>();

  constructor(private readonly page: Page) {}

  /** Answers `cmd` with a handler's value; a handler that throws rejects the call with what it threw. */
  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  answer(cmd: string, value: unknown): this {
    return this.on(cmd, () => value);
  }

  reject(cmd: string, error: unknown): this {
    return this.on(cmd, () => {
      throw error;
    });
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  argsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  /** Sends one event to the page's callback behind a channel argument. */
  async emit(channel: unknown, event: unknown): Promise<void> {
    const id = (channel as ChannelRef).__channel;
    await this.page.evaluate(
      ([which, ev]) => (window as unknown as { __mockChannels: Map<number, (e: unknown) => void> }).__mockChannels.get(which)!(ev),
      [id, event] as const,
    );
  }

  async dispatch(cmd: string, args: Record<string, unknown>): Promise<Reply> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    try {
      if (!handler) throw `Command ${cmd} not found`;
      const value = await handler(args);
      return { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      return { ok: false, error };
    }
  }
}
