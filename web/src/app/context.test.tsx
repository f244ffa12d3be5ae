// @vitest-environment jsdom
import { act, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { renderToString } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { useAppContext, useObs, type AppContextValue, type ObsContextValue } from './context';

// The search page stands in as a probe that hands both shared contexts to the test.
const seen: AppContextValue[] = [];
const seenObs: ObsContextValue[] = [];
vi.mock('../pages/SearchPage', () => ({
  SearchPage: function Probe() {
    seen.push(useAppContext());
    seenObs.push(useObs());
    return null;
  },
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const me = { channelId: 'c', channelName: '나', admin: false, discordEnabled: false, discord: null, botInviteUrl: null };
const latest = () => seen[seen.length - 1];
const latestObs = () => seenObs[seenObs.length - 1];
let obsAnswer: unknown = null;

let root: Root;
let container: HTMLDivElement;

async function settle() {
  for (let i = 0; i < 5; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

beforeEach(async () => {
  seen.length = 0;
  seenObs.length = 0;
  obsAnswer = null;
  const answers: Record<string, unknown> = {
    'plugin:updater|check': null,
    session: me,
    login: me,
    crops: {},
    prefs: { quality: '1080', sound: false },
    app_info: { version: '0.2.2', server: 'https://x' },
  };
  window.__PARVEL_HOST__ = {
    invoke: async (cmd: string) => {
      if (cmd === 'obs_status') {
        if (obsAnswer) return obsAnswer;
        throw { code: 'obs-setup', message: '먼저 설정에서 OBS를 연결해 주세요.' };
      }
      return answers[cmd];
    },
  };
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  act(() => root.render(<StrictMode><App /></StrictMode>));
  await settle();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  delete window.__PARVEL_HOST__;
});

describe('fail', () => {
  it.each([
    ['another code', { code: 'error', message: '알 수 없는 오류' }, '알 수 없는 오류'],
    ['a plain text', 'invalid args `query` for command `search`', 'invalid args `query` for command `search`'],
    ['a page error', new Error('망가짐'), '망가짐'],
    ['"unauthorized" as plain text', 'unauthorized', 'unauthorized'],
  ])('returns the text of %s and keeps the main screen', async (_, rejection, text) => {
    let returned = '';
    act(() => {
      returned = latest().fail(rejection);
    });
    expect(returned).toBe(text);
    expect(container.querySelector('.shell')).not.toBeNull();
  });

  it('returns to the sign-in screen on "unauthorized", with the message as its notice; signing in again shows search', async () => {
    let returned = '';
    act(() => {
      returned = latest().fail({ code: 'unauthorized', message: '다시 로그인해 주세요.' });
    });
    expect(returned).toBe('다시 로그인해 주세요.');
    expect(container.querySelector('.shell')).toBeNull();
    const notice = container.querySelector('[role="alert"]');
    expect(notice?.textContent).toBe('다시 로그인해 주세요.');
    expect(notice?.className).toBe('msg msg-error');

    act(() => latest().go('settings'));
    const button = [...container.querySelectorAll('button')].find((b) => b.textContent === '치지직 계정으로 로그인')!;
    act(() => button.click());
    expect(container.querySelector('[role="alert"]')).toBeNull();
    await settle();
    expect(container.querySelector('.nav-item.active')?.textContent).toBe('방송 찾기');
  });
});

describe('confirm', () => {
  it('a question left open when the main screen goes is answered no, and does not come back', async () => {
    let answer: Promise<boolean> | undefined;
    act(() => {
      answer = latest().confirm({ title: '지우기', message: '지울까요?', confirmText: '지우기', danger: true });
    });
    expect(container.querySelector('.dialog .btn-danger')?.textContent).toBe('지우기');
    act(() => {
      latest().fail({ code: 'unauthorized', message: '만료' });
    });
    await expect(answer).resolves.toBe(false);
    const button = [...container.querySelectorAll('button')].find((b) => b.textContent === '치지직 계정으로 로그인')!;
    act(() => button.click());
    await settle();
    expect(container.querySelector('.shell')).not.toBeNull();
    expect(container.querySelector('.overlay')).toBeNull();
  });
});

describe('AppContext value', () => {
  it('is made anew when data changes while its operations stay the same', () => {
    const before = latest();
    act(() => before.dispatch({ type: 'cropsChanged', crops: { c: { left: 0, top: 0, right: 10, bottom: 0 } } }));
    const after = latest();
    expect(after).not.toBe(before);
    expect(after.crops).toEqual({ c: { left: 0, top: 0, right: 10, bottom: 0 } });
    for (const op of ['dispatch', 'go', 'fail', 'confirm'] as const) {
      expect(after[op]).toBe(before[op]);
    }
  });

  it('stays the same when the OBS status changes, which only its own context carries', async () => {
    const before = latest();
    const obsBefore = latestObs();
    expect(obsBefore.obs.error?.code).toBe('obs-setup');
    obsAnswer = { obsVersion: '30', websocketVersion: '5', scene: 'S', studioMode: false, canvasWidth: 1920, canvasHeight: 1080 };
    act(() => obsBefore.refreshObs());
    await settle();
    expect(latestObs().obs.status?.scene).toBe('S');
    expect(latestObs().refreshObs).toBe(obsBefore.refreshObs);
    expect(latest()).toBe(before);
  });

  it('cannot be read outside the main screen', () => {
    function Outside() {
      useAppContext();
      return null;
    }
    expect(() => renderToString(<Outside />)).toThrow('AppContext가 없어요');
  });
});
