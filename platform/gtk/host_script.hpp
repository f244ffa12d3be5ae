#pragma once
// The script injected at document start into the packaged page: it defines the page's one way to
// reach the native side, window.__PARVEL_HOST__.invoke(cmd, args) -> Promise.
//
// A call crosses as JSON text; the answer comes back as {"ok", "value", "events"}, and the promise
// settles with exactly the value sent (an answer, or a rejection: a CmdError object or a plain
// string). A function-valued argument becomes an event channel: it crosses as
// {"__parvelChannel": id}, the native side calls window.__PARVEL_EVENT__(id, event) for each event,
// and "events" says how many were sent, so the promise settles only after all of them ran.
#include <string_view>

namespace parvel::host {

inline constexpr std::string_view kMessageHandlerName = "parvel";

inline constexpr std::string_view kHostScript = R"JS((() => {
  'use strict';
  const port = window.webkit.messageHandlers.parvel;
  const post = port.postMessage.bind(port);
  const channels = new Map();
  let nextChannel = 1;
  const isPlain = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  function invoke(cmd, args) {
    const call = { seen: 0, expected: -1, done: false };
    const ids = [];
    let wire = args === undefined || args === null ? {} : args;
    if (isPlain(wire)) {
      const plain = {};
      for (const key of Object.keys(wire)) {
        const v = wire[key];
        if (typeof v === 'function') {
          const id = nextChannel++;
          channels.set(id, { fn: v, call });
          ids.push(id);
          plain[key] = { __parvelChannel: id };
        } else {
          plain[key] = v;
        }
      }
      wire = plain;
    }
    const forget = () => { for (const id of ids) channels.delete(id); };
    return new Promise((resolve, reject) => {
      call.finish = () => {
        if (call.done || call.expected < 0 || call.seen < call.expected) return;
        call.done = true;
        forget();
        (call.ok ? resolve : reject)(call.value);
      };
      let text;
      try {
        text = JSON.stringify({ cmd: String(cmd), args: wire });
      } catch (e) {
        forget();
        reject(String(e));
        return;
      }
      post(text).then((answer) => {
        const r = JSON.parse(answer);
        call.ok = r.ok === true;
        call.value = r.value;
        call.expected = r.events;
        call.finish();
      }, (e) => {
        forget();
        reject(e && e.message !== undefined ? e.message : String(e));
      });
    });
  }

  Object.defineProperty(window, '__PARVEL_EVENT__', {
    value: (id, event) => {
      const c = channels.get(id);
      if (!c) return;
      c.call.seen++;
      try { c.fn(event); } finally { c.call.finish(); }
    },
  });
  Object.defineProperty(window, '__PARVEL_HOST__', { value: Object.freeze({ invoke }) });
})();
)JS";

}  // namespace parvel::host
