'use strict';
// The native side of the page API as the tests give it to a page: the channels that the shell's
// own page API script (put right after this one, as the shell injects it) posts to, with the
// fifteen commands answered from an in-memory store the way the native side answers them, every
// call recorded, events sent on request. The test's server puts it, with its configuration, before
// the page's own scripts.
(() => {
  const config = window.__neskFakeConfig || {};
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const given = config.store || {};
  const store = {
    nesks: copy(given.nesks || {}),
    notes: copy(given.notes || []),
    settings: given.settings === undefined ? null : copy(given.settings),
    // What an earlier end of the program could not store: the recovery file's entries.
    unsaved: given.unsaved === undefined ? null : copy(given.unsaved),
  };
  const failures = { ...(config.fail || {}) };
  const refusedDays = { ...(config.refuseDays || {}) };
  const delays = config.delay || {};
  const calls = [];
  const listeners = [];
  const consoleErrors = [];
  const confirmations = [];
  let pending = 0;

  const NATIVE_DEFAULT_SETTINGS = {
    hotkeys: {
      showMain: 'CommandOrControl+Shift+N',
      showPicker: 'CommandOrControl+Shift+Space',
      showAdder: 'CommandOrControl+Shift+A',
      showNotes: 'CommandOrControl+Shift+M',
    },
    theme: 'light',
    highlightColor: '#6366f1',
  };

  function argument(cmd, args, key, kind) {
    const value = args[key];
    const ok = kind === 'any' ? value !== undefined
      : kind === 'array' ? Array.isArray(value)
      : typeof value === kind && value !== null;
    if (!ok) throw `invalid args \`${key}\` for command \`${cmd}\``;
    return value;
  }

  function markChecked(items, id) {
    for (const item of items) {
      if (item && typeof item === 'object' && item.id === id) {
        item.checked = true;
        return true;
      }
      if (item && Array.isArray(item.children) && markChecked(item.children, id)) return true;
    }
    return false;
  }

  function pickerEntries(items, depth, out) {
    for (const item of items) {
      if (item && item.checked === true) continue;
      const object = item && typeof item === 'object' ? item : {};
      out.push({ depth, id: object.id ?? null, text: object.text ?? null });
      if (Array.isArray(object.children)) pickerEntries(object.children, depth + 1, out);
    }
    return out;
  }

  // JSON text with members in name order, so that two values compare as the native side does.
  function canonical(value) {
    if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
    if (value && typeof value === 'object') {
      return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
    }
    return JSON.stringify(value);
  }

  // The days of a based write whose stored value is no longer the one named; no row and a stored
  // null count as an empty list.
  function staleDays(data, base) {
    const asList = (value) => (value === undefined || value === null ? [] : value);
    return Object.keys(data).sort().filter((day) => Object.prototype.hasOwnProperty.call(base, day)
      && canonical(asList(store.nesks[day])) !== canonical(asList(base[day])));
  }

  function noteText(note, key) {
    return note && typeof note === 'object' && typeof note[key] === 'string' ? note[key] : '';
  }

  function noteRow(note) {
    return { id: noteText(note, 'id'), name: noteText(note, 'name'),
             content: noteText(note, 'content'), updated: noteText(note, 'updated') };
  }

  // Only what changed since the base: removed notes go, new and edited ones are written, every
  // other stored note stays. A note stored anew since the base is never written over: an edit of
  // it goes in under a new id beside it, and a deletion of it is not made. Answers what was kept.
  let nextCopy = 1;
  function writeNoteChanges(data, base) {
    const before = new Map((Array.isArray(base) ? base : []).map((note) => [noteText(note, 'id'), canonical(noteRow(note))]));
    const storedRow = (id) => {
      const found = store.notes.find((note) => note.id === id);
      return found ? canonical(noteRow(found)) : null;
    };
    const answer = { copies: [], kept: [] };
    const kept = new Set(data.map((note) => noteText(note, 'id')));
    const written = [];
    for (const note of data) {
      const row = noteRow(note);
      const based = before.get(row.id);
      if (based === canonical(row)) continue;
      const stored = storedRow(row.id);
      if (stored === canonical(row)) continue;
      if (stored !== null && (based === undefined || stored !== based)) {
        const copy = `copy-${nextCopy++}`;
        answer.copies.push({ id: row.id, copy });
        row.id = copy;
      }
      written.push(row);
    }
    const cleared = new Set();
    for (const [id, based] of before) {
      if (kept.has(id)) continue;
      const stored = storedRow(id);
      if (stored === null || stored === based) cleared.add(id);
      else answer.kept.push(id);
    }
    for (const note of written) cleared.add(note.id);
    store.notes = written.concat(store.notes.filter((note) => !cleared.has(note.id)));
    return answer.copies.length + answer.kept.length > 0 ? answer : null;
  }

  // As the shell sends an event: to the page's own table of handlers, through the page API.
  function emit(event) {
    window.nesk.deliver(event, null);
  }

  // What each versioned read answered from, so that a later one answers the days that differ
  // since, however the test changed the store.
  const readSnapshots = [];
  function snapshotOfStore() {
    return new Map(Object.entries(store.nesks).map(([day, items]) => [day, canonical(items)]));
  }

  function readNesks(args) {
    if (args.days !== undefined && args.days !== null) {
      const days = argument('read_nesks', args, 'days', 'array');
      return Object.fromEntries(days.filter((day) => Object.prototype.hasOwnProperty.call(store.nesks, day))
        .map((day) => [day, store.nesks[day]]));
    }
    if (args.since === undefined || args.since === null) return store.nesks;
    const since = argument('read_nesks', args, 'since', 'number');
    const before = readSnapshots[since - 1];
    const days = {};
    for (const [day, items] of Object.entries(store.nesks)) {
      if (!before || before.get(day) !== canonical(items)) days[day] = items;
    }
    readSnapshots.push(snapshotOfStore());
    return { days, version: readSnapshots.length };
  }

  const commands = {
    read_nesks: readNesks,
    write_nesks: (args) => {
      const data = argument('write_nesks', args, 'data', 'any');
      if (!data || typeof data !== 'object' || Array.isArray(data)) return null;
      // A day the store cannot take (as one stored so that it cannot be read) refuses the write.
      const refused = Object.keys(data).find((day) => refusedDays[day] !== undefined);
      if (refused !== undefined) throw refusedDays[refused];
      if (args.base && typeof args.base === 'object') {
        const stale = staleDays(data, args.base);
        if (stale.length > 0) throw `changed in the store meanwhile: ${stale.join(', ')}`;
      }
      Object.assign(store.nesks, data);
      return null;
    },
    check_item: (args) => {
      const day = argument('check_item', args, 'dateStr', 'string');
      const id = argument('check_item', args, 'itemId', 'string');
      const items = Array.isArray(store.nesks[day]) ? store.nesks[day] : [];
      markChecked(items, id);
      store.nesks[day] = items;
      setTimeout(() => emit('refresh'), 0);
      return null;
    },
    get_nesks_for_picker: (args) => {
      const items = store.nesks[argument('get_nesks_for_picker', args, 'dateStr', 'string')];
      return Array.isArray(items) ? pickerEntries(items, 0, []) : [];
    },
    read_notes: () =>
      store.notes.slice().sort((a, b) => (a.updated < b.updated ? 1 : a.updated > b.updated ? -1 : 0)),
    write_notes: (args) => {
      const data = argument('write_notes', args, 'data', 'array');
      if (args.base === undefined || args.base === null) {
        store.notes = data;
        return null;
      }
      return writeNoteChanges(data, args.base);
    },
    read_unsaved: () => store.unsaved,
    drop_unsaved: () => {
      store.unsaved = null;
      return null;
    },
    read_settings: () => (store.settings === null ? NATIVE_DEFAULT_SETTINGS : store.settings),
    write_settings: (args) => {
      store.settings = argument('write_settings', args, 'data', 'any');
      return null;
    },
    update_hotkeys: (args) => {
      argument('update_hotkeys', args, 'hotkeys', 'object');
      return null;
    },
    hide_picker: () => null,
    hide_adder: () => null,
    refresh_main: () => {
      setTimeout(() => emit('refresh'), 0);
      return null;
    },
    list_dir: async (args) => {
      const path = argument('list_dir', args, 'path', 'string');
      const answer = await fetch('/__fake/list_dir?path=' + encodeURIComponent(path));
      return answer.json();
    },
    open_url: (args) => {
      argument('open_url', args, 'url', 'string');
      return null;
    },
    open_in_editor: (args) => {
      argument('open_in_editor', args, 'editorCmd', 'string');
      argument('open_in_editor', args, 'file', 'string');
      return null;
    },
  };

  function takeFailure(cmd) {
    const left = failures[cmd];
    if (left === undefined || left === 0) return null;
    if (typeof left === 'number') failures[cmd] = left - 1;
    return (config.failText && config.failText[cmd]) || 'fake failure';
  }

  // The page API's subscriptions, kept by the page's handler ids as the shell keeps them.
  function subscribe(cmd, args) {
    if (cmd === 'plugin:event|listen') {
      listeners.push({ event: args.event, id: args.handler });
      calls.push({ cmd: 'listen', args: { event: args.event } });
    } else {
      const at = listeners.findIndex((l) => l.event === args.event && l.id === args.eventId);
      if (at >= 0) listeners.splice(at, 1);
    }
    return Promise.resolve('null');
  }

  // One call as the page API posts it, {cmd, payload} as JSON text; answered as the shell answers:
  // the result as JSON text, or a rejection with the JSON text of the error text.
  function answerCall(message) {
    const { cmd, payload } = JSON.parse(message);
    const args = payload === undefined ? {} : payload;
    if (cmd === 'plugin:event|listen' || cmd === 'plugin:event|unlisten') return subscribe(cmd, args);
    calls.push({ cmd, args });
    pending += 1;
    return new Promise((resolve, reject) => {
      const answer = () => setTimeout(async () => {
        try {
          const failure = takeFailure(cmd);
          if (failure !== null) throw failure;
          const body = commands[cmd];
          if (!body) throw `Command ${cmd} not found`;
          const result = await body(args);
          resolve(JSON.stringify(result === undefined ? null : result));
        } catch (error) {
          reject(new Error(JSON.stringify(String(error))));
        } finally {
          pending -= 1;
        }
      }, delays[cmd] || 0);
      if (held.has(cmd)) held.get(cmd).push(answer);
      else answer();
    });
  }

  // Calls of a held command wait, however long, until the test releases it: all of them and
  // any later ones, or only the first `count` waiting, keeping the rest and later ones held.
  const held = new Map((config.hold || []).map((cmd) => [cmd, []]));
  function release(cmd, count) {
    const waiting = held.get(cmd) || [];
    if (count === undefined) held.delete(cmd);
    for (const answer of waiting.splice(0, count ?? waiting.length)) answer();
  }

  const originalError = console.error.bind(console);
  console.error = (...parts) => {
    consoleErrors.push(parts.map((part) => (typeof part === 'string' ? part : String(part))).join(' '));
    originalError(...parts);
  };

  window.confirm = (message) => {
    confirmations.push(String(message));
    return config.confirm === undefined ? true : Boolean(config.confirm);
  };

  // The page's reports of what it holds unsaved, as the native side receives them: the header's
  // JSON text, then a line feed and the body when there is one.
  const reports = [];
  function takeReport(text) {
    const end = text.indexOf('\n');
    const header = JSON.parse(end < 0 ? text : text.slice(0, end));
    reports.push(end < 0 ? { header } : { header, body: text.slice(end + 1) });
  }

  window.webkit = {
    messageHandlers: {
      nesk: { postMessage: answerCall },
      neskKeep: { postMessage: takeReport },
    },
  };
  window.__nesk = {
    calls,
    reports,
    store,
    consoleErrors,
    confirmations,
    emit,
    listened: () => listeners.map((l) => l.event),
    pending: () => pending,
    setFailure: (cmd, count) => { failures[cmd] = count; },
    refuseDay: (day, text) => {
      if (text === undefined) delete refusedDays[day];
      else refusedDays[day] = text;
    },
    release,
  };
})();
