// @vitest-environment jsdom
import { act, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';

// React's development build runs every mount effect twice under StrictMode; a start-up that is not
// guarded calls the core twice. These tests count the calls.

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const me = { channelId: 'c', channelName: '나', admin: false, discordEnabled: true, discord: null, botInviteUrl: null };

let root: Root;
let container: HTMLDivElement;

function host(answers: Record<string, unknown>) {
  const invoke = vi.fn(async (cmd: string) => {
    if (!(cmd in answers)) throw `Command ${cmd} not found`;
    return answers[cmd];
  });
  window.__PARVEL_HOST__ = { invoke };
  return invoke;
}

async function settle() {
  for (let i = 0; i < 5; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

function callCounts(invoke: ReturnType<typeof host>) {
  const counts: Record<string, number> = {};
  for (const [cmd] of invoke.mock.calls) counts[cmd] = (counts[cmd] ?? 0) + 1;
  return counts;
}

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  delete window.__PARVEL_HOST__;
});

describe('App under StrictMode', () => {
  it('starts up once: one update check, one session, one of each load, one status, one app_info', async () => {
    const invoke = host({
      'plugin:updater|check': null,
      session: me,
      crops: {},
      voice_links: {},
      prefs: { quality: '720', sound: true },
      obs_status: { obsVersion: '30', websocketVersion: '5', scene: 'S', studioMode: false, canvasWidth: 1920, canvasHeight: 1080 },
      app_info: { version: '0.2.2', server: 'https://x' },
    });
    act(() => root.render(<StrictMode><App /></StrictMode>));
    await settle();
    expect(callCounts(invoke)).toEqual({
      'plugin:updater|check': 1,
      session: 1,
      crops: 1,
      voice_links: 1,
      prefs: 1,
      obs_status: 1,
      app_info: 1,
    });
    expect(container.querySelector('.app-version')?.textContent).toBe('v0.2.2');
    expect(container.querySelector('.obs-pill')?.textContent).toContain('장면: S');
  });

  it('installs a found update once and never asks for the session', async () => {
    const invoke = host({
      'plugin:updater|check': { rid: 3, version: '0.2.3' },
      'plugin:updater|download_and_install': null,
      'plugin:process|restart': null,
    });
    act(() => root.render(<StrictMode><App /></StrictMode>));
    await settle();
    expect(callCounts(invoke)).toEqual({
      'plugin:updater|check': 1,
      'plugin:updater|download_and_install': 1,
      'plugin:process|restart': 1,
    });
  });
});
