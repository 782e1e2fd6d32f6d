'use strict';
// Placeholder quick-add page. It leaves a trace of itself in the day map: day "adder-loaded"
// holds the settings it read at load, day "adder-shown" one item for each showing so far.

const { invoke, listen } = window.nesk;

const item = (id, text) => ({ id, text, checked: false, children: [] });
const writeDay = (day, items) => invoke('write_nesks', { data: { [day]: items } });
const report = (error) => console.error('adder placeholder:', error);

let shown = 0;
let queue = invoke('read_settings', {})
  .then((settings) => writeDay('adder-loaded', [item('loaded', JSON.stringify(settings))]))
  .catch(report);

listen('adder-shown', () => {
  shown += 1;
  const items = Array.from({ length: shown }, (_, i) => item(`adder-shown-${i + 1}`, ''));
  queue = queue.then(() => writeDay('adder-shown', items)).catch(report);
});
