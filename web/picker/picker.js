'use strict';
// Placeholder quick-pick page. It leaves a trace of itself in the day map: day "picker-loaded"
// holds the settings it read at load, day "picker-shown" one item for each showing so far.
// Like the settings page after saving, each showing hands the stored hotkeys to
// update_hotkeys; the showing's trace is written once that call has been answered.

const { invoke, listen } = window.nesk;

const item = (id, text) => ({ id, text, checked: false, children: [] });
const writeDay = (day, items) => invoke('write_nesks', { data: { [day]: items } });
const report = (error) => console.error('picker placeholder:', error);

async function applyStoredHotkeys() {
  const settings = await invoke('read_settings', {});
  if (settings && typeof settings === 'object' && 'hotkeys' in settings) {
    await invoke('update_hotkeys', { hotkeys: settings.hotkeys });
  }
}

let shown = 0;
let queue = invoke('read_settings', {})
  .then((settings) => writeDay('picker-loaded', [item('loaded', JSON.stringify(settings))]))
  .catch(report);

listen('picker-shown', () => {
  shown += 1;
  const items = Array.from({ length: shown }, (_, i) => item(`picker-shown-${i + 1}`, ''));
  queue = queue
    .then(applyStoredHotkeys)
    .catch(report)
    .then(() => writeDay('picker-shown', items))
    .catch(report);
});
