'use strict';
// Placeholder main page. It leaves a trace of itself in the notes: one note when it has loaded,
// holding the settings it read, and one note for each event it receives.

const { invoke, listen } = window.nesk;

const EPOCH = '1970-01-01T00:00:00.000Z';
const received = new Map(); // event name -> how many arrived

function note(id, name, content) {
  return { id, name, content, updated: EPOCH };
}

async function recordLoad() {
  const settings = await invoke('read_settings', {});
  await invoke('write_notes', { data: [note('boot', 'main loaded', JSON.stringify(settings))] });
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
