#pragma once
// Injected at document start into the app's own page (top frame only). It is the page's
// whole view of the shell: `window.__PLUMDIAL__` is both the bridge and the presence flag.
namespace plumdial::linux_shell {

inline constexpr const char *bridge_script = R"JS((() => {
  if (window.__PLUMDIAL__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!channel) return;
  const listeners = new Map();

  // The shell answers with JSON text so every value crosses unchanged; a failure
  // rejects with an Error whose message is the shell's text.
  const invoke = (command, args = {}) =>
    channel.postMessage({ cmd: command, args }).then((text) => JSON.parse(text));

  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event)?.delete(handler);
  };

  const emit = (event, payload) => {
    for (const handler of [...(listeners.get(event) || [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error("A listener of " + event + " failed", error);
      }
    }
  };

  Object.defineProperty(window, "__PLUMDIAL__", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false, writable: false, configurable: false,
  });
  Object.defineProperty(window, "__PLUMDIAL_EMIT__", {
    value: emit, enumerable: false, writable: false, configurable: false,
  });
})();)JS";

} // namespace plumdial::linux_shell
