'use strict';
// Placeholder main page. It leaves a trace of itself in the notes: one note when it has loaded,
// holding the settings it read, one with what the shell answered to its probes, and one note for
// each event it receives.

const { invoke, listen } = window.nesk;

const EPOCH = '1970-01-01T00:00:00.000Z';
const received = new Map(); // event name -> how many arrived

function note(id, name, content) {
  return { id, name, content, updated: EPOCH };
}

const outcome = (promise) =>
  promise.then((value) => ({ value }), (error) => ({ error: String(error) }));
const fetched = (path) =>
  fetch(path).then((response) => `status ${response.status}`, (error) => `failed: ${error.name}`);

// What the shell answers for calls a real page never makes: a file outside the page table, a
// file that no page links, a shell command that the access list does not grant, the shortcut
// group, a name nothing handles and arguments sent as bytes.
async function probeShell() {
  return {
    missingFile: await fetched('/nope.html'),
    unlinkedFile: await fetched('/renderer/styles.css'),
    windowHide: await outcome(invoke('plugin:window|hide', { label: 'main' })),
    shortcutRegister: await outcome(window.nesk.globalShortcut.register('CmdOrCtrl+K')),
    unknownCommand: await outcome(invoke('no_such_command', {})),
    bytesPayload: await outcome(invoke('write_notes', new Uint8Array([1, 2, 3]))),
    frozen: Object.isFrozen(window.nesk),
  };
}

async function recordLoad() {
  const settings = await invoke('read_settings', {});
  const probes = await probeShell();
  await invoke('write_notes', {
    data: [
      note('boot', 'main loaded', JSON.stringify(settings)),
      note('probes', 'shell probes', JSON.stringify(probes)),
    ],
  });
}

async function recordEvent(event, count) {
  const notes = await invoke('read_notes', {});
  notes.push(note(`${event}-${count}`, event, String(count)));
  await invoke('write_notes', { data: notes });
}

// One write at a time, in arrival order: two overlapping read-and-write rounds would lose a note.
let queue = recordLoad().catch((error) => console.error('Failed to record load:', error));

for (const event of ['refresh', 'focus-add-input', 'focus-notes']) {
  listen(event, () => {
    const count = (received.get(event) || 0) + 1;
    received.set(event, count);
    queue = queue
      .then(() => recordEvent(event, count))
      .catch((error) => console.error(`Failed to record ${event}:`, error));
  });
}
