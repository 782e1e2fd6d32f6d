// The page API object `nesk`, injected at document start into every page before the page's own
// scripts. `nesk.invoke(name, args)` answers a promise of the command's JSON result, or rejects
// with the error text; the call and its answer cross as JSON text. Bytes (an ArrayBuffer or a
// typed array) travel as Base64. `nesk.listen(event, handler)` keeps the handler in this
// document's table and subscribes it on the native side; `deliver` is how the native side hands an
// event to the handlers of that event. `nesk.keepUnsaved(header, body)` hands the native side,
// without an answer, a report of what the page holds that the store lacks: the header as JSON, the
// body (a note's text) as it is. `armKeyFence` is the native side's, before it sends a key of its
// own behind the user's keys at the end of the program: that key reaches the page only after every
// key queued before it, and the page says so.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'nesk')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers ? handlers.nesk : undefined;
  const reports = handlers ? handlers.neskKeep : undefined;
  const fences = handlers ? handlers.neskKeys : undefined;
  const listeners = new Map();
  let nextHandlerId = 1;

  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  function toBase64(bytes) {
    let binary = '';
    for (let start = 0; start < bytes.length; start += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(start, start + 0x8000));
    return btoa(binary);
  }

  function errorText(error) {
    return error instanceof Error ? error.message : error;
  }

  // The native side rejects with the JSON text of its error text; WebKit's own refusals are
  // plain text.
  function rejectionText(error) {
    const text = errorText(error);
    try {
      const decoded = JSON.parse(text);
      if (typeof decoded === 'string') return decoded;
    } catch (notJson) {
      // plain text
    }
    return text;
  }

  // BigInt values are left out, as the channel left them out when it carried values.
  function withoutBigInts(key, value) {
    return typeof value === 'bigint' ? undefined : value;
  }

  // The call travels as JSON text: a string crosses to the native side at the cost of its
  // bytes, where a graph of values costs a conversion of every node on both sides.
  function messageText(cmd, args) {
    const bytes = bytesOf(args);
    const message = bytes ? { cmd, bytes: toBase64(bytes) }
                          : { cmd, payload: args === undefined ? {} : args };
    try {
      return JSON.stringify(message, withoutBigInts);
    } catch (unwritable) {
      return null;
    }
  }

  function invoke(cmd, args) {
    if (!channel) return Promise.reject('the native side cannot be reached');
    const message = messageText(cmd, args);
    if (message === null) return Promise.reject('invalid page call');
    let answer;
    try {
      answer = channel.postMessage(message);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return answer.then((text) => JSON.parse(text), (error) => { throw rejectionText(error); });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event, eventId: id });
  }

  function listen(event, handler) {
    const id = nextHandlerId++;
    listeners.set(id, { event, handler });
    return invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id }).then(
      () => () => unlisten(event, id),
      (error) => { listeners.delete(id); throw error; });
  }

  function deliver(event, payload) {
    for (const [id, listener] of listeners) {
      if (listener.event !== event) continue;
      try {
        listener.handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function keepUnsaved(header, body) {
    if (!reports) return;
    let text;
    try {
      text = JSON.stringify(header, withoutBigInts);
    } catch (unwritable) {
      return;
    }
    if (body !== undefined) text += '\n' + body;
    try {
      reports.postMessage(text);
    } catch (error) {
      console.error(error);
    }
  }

  // The fence key has no key value and no key code, as no key of a keyboard has.
  const isFenceKey = (event) => event.key === 'Unidentified' && event.code === 'Unidentified';
  let fenceArmed = false;
  let fenceReleaseDue = false;
  function armKeyFence() {
    fenceArmed = true;
  }
  window.addEventListener('keydown', (event) => {
    if (!fenceArmed || !isFenceKey(event)) return;
    fenceArmed = false;
    fenceReleaseDue = true;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (fences) fences.postMessage('taken');
  }, true);
  window.addEventListener('keyup', (event) => {
    if (!fenceReleaseDue || !isFenceKey(event)) return;
    fenceReleaseDue = false;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);

  const api = {};
  const fixed = (value, enumerable) => ({ value, enumerable, writable: false, configurable: false });
  Object.defineProperty(api, 'invoke', fixed(invoke, true));
  Object.defineProperty(api, 'listen', fixed(listen, true));
  Object.defineProperty(api, 'keepUnsaved', fixed(keepUnsaved, true));
  Object.defineProperty(api, 'deliver', fixed(deliver, false));
  Object.defineProperty(api, 'armKeyFence', fixed(armKeyFence, false));
  // The shortcut group's script adds its group and then freezes the object.
  Object.defineProperty(window, 'nesk', fixed(api, true));
})();
