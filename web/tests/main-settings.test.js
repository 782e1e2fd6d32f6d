'use strict';
// The main page's settings: the merge of the stored object, the look, the dialog with its live
// preview and revert, Save, and the hotkey recorder.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openBrowser } = require('./harness');
const { todayKey } = require('./day-items');

let browser;
before(async () => {
  browser = await openBrowser();
});
after(() => browser.close());

// A picture waits for the controls' transitions to end.
async function settled(page) {
  await page.idle();
  await page.waitFor('return document.getAnimations().length === 0');
}

const DEFAULTS = {
  hotkeys: {
    showMain: 'CommandOrControl+Shift+N',
    showPicker: 'CommandOrControl+Shift+Space',
    showAdder: 'CommandOrControl+Shift+A',
    showNotes: 'CommandOrControl+Shift+M',
  },
  theme: 'light',
  highlightColor: '#6366f1',
  copyToNextDayIncludeChecked: false,
  autoCheckParent: true,
  basePath: '',
  editorCommand: 'code -r',
};

const NO_HOTKEYS = { showMain: '', showPicker: '', showAdder: '', showNotes: '' };

function withDefaults(changes) {
  return { ...structuredClone(DEFAULTS), ...changes };
}

// The look that is in force: the theme class and the colour of the highlight rules.
function look(page) {
  return page.run(`return {
    dark: document.documentElement.classList.contains('dark'),
    highlight: (document.getElementById('highlight-style').textContent
                  .match(/^#item-count \\{ background-color: (.*?);/) || [])[1],
  }`);
}

async function openDialog(options = {}) {
  const page = await browser.load('renderer/index.html', options);
  await page.find('#btn-settings').click();
  return page;
}

// The dialog's controls as they show.
function dialog(page) {
  return page.run(`
    const $ = (id) => document.getElementById(id);
    return {
      open: !$('settings-overlay').classList.contains('hidden'),
      hotkeys: ['main', 'picker', 'adder', 'notes'].map((w) => $('hotkey-' + w + '-display').textContent),
      theme: ['light', 'dark'].filter((t) => $('theme-btn-' + t).classList.contains('btn-primary')),
      color: [$('highlight-color-input').value, $('highlight-color-label').textContent],
      autoCheckParent: $('auto-check-parent').checked,
      includeChecked: $('copy-include-checked').checked,
      basePath: $('base-path-input').value,
      editor: $('editor-cmd-input').value,
    };
  `);
}

function typeInto(page, id, value) {
  return page.run(`
    const field = document.getElementById(arguments[0]);
    field.value = arguments[1];
    field.dispatchEvent(new Event('input', { bubbles: true }));
  `, id, value);
}

// A click through the browser on a control of the dialog, brought into view first: the panel
// scrolls when the window is not tall enough for all of it.
async function click(page, css) {
  await page.run('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', css);
  await page.find(css).click();
}

async function save(page) {
  await click(page, '#settings-save');
  await page.idle();
}

test('the stored object merged over the defaults', async (t) => {
  const cases = [
    { name: 'nothing stored: the native default', stored: undefined, settings: DEFAULTS },
    {
      name: 'only showMain among the hotkeys',
      stored: { hotkeys: { showMain: 'Alt+F1' } },
      settings: withDefaults({ hotkeys: { ...DEFAULTS.hotkeys, showMain: 'Alt+F1' } }),
    },
    {
      name: 'a stored null replaces its default, a null hotkeys counts as empty',
      stored: { basePath: null, hotkeys: null },
      settings: withDefaults({ basePath: null }),
    },
    {
      name: 'a key the page does not know is kept',
      stored: { future: { a: [1, 2] } },
      settings: withDefaults({ future: { a: [1, 2] } }),
    },
    {
      name: 'an empty highlight colour still colours with the default',
      stored: { highlightColor: '' },
      settings: withDefaults({ highlightColor: '' }),
      look: { dark: false, highlight: '#6366f1' },
    },
    {
      name: 'a theme DARK is the light theme',
      stored: { theme: 'DARK' },
      settings: withDefaults({ theme: 'DARK' }),
      look: { dark: false, highlight: '#6366f1' },
    },
    {
      name: 'the dark theme and a colour of its own',
      stored: { theme: 'dark', highlightColor: '#10b981' },
      settings: withDefaults({ theme: 'dark', highlightColor: '#10b981' }),
      look: { dark: true, highlight: '#10b981' },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await browser.load('renderer/index.html', { store: { settings: c.stored } });
      assert.deepEqual(await page.run('return settings'), c.settings);
      assert.deepEqual(await look(page), c.look || { dark: false, highlight: '#6366f1' });
    });
  }
});

test('a failed read keeps the defaults and applies them', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { settings: { theme: 'dark' } }, fail: { read_settings: 1 },
  });
  assert.deepEqual(await page.run('return settings'), DEFAULTS);
  assert.deepEqual(await look(page), { dark: false, highlight: '#6366f1' });
});

test('the highlight colour reaches every rule', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [todayKey()]: [{ id: 'a', text: 'A', checked: true, children: [] }] } },
  });
  await page.run("applyHighlightColor('#112233')");
  assert.equal(await page.run(`return getComputedStyle(document.querySelector('#nesk-list input[type="checkbox"]')).backgroundColor`),
               'rgb(17, 34, 51)');
  const rules = await page.run(`return [...document.getElementById('highlight-style').sheet.cssRules]
    .map((r) => [r.selectorText, r.style.cssText])`);
  assert.deepEqual(rules, [
    ['#item-count', 'background-color: rgb(17, 34, 51); color: rgb(255, 255, 255); border-color: rgb(17, 34, 51);'],
    ['header', 'border-bottom-color: rgb(17, 34, 51);'],
    ['input[type="checkbox"]', 'accent-color: rgb(17, 34, 51); --color-primary: #112233; --color-primary-foreground: #fff;'],
    ['.tab-btn.tab-active', 'border-bottom-color: rgb(17, 34, 51) !important;'],
    ['.notes-divider', 'border-right-color: rgb(17, 34, 51);'],
    ['.parent-highlight', 'border-left-color: rgb(17, 34, 51) !important; background-color: rgba(17, 34, 51, 0.094) !important;'],
    ['.file-ref', 'color: rgb(17, 34, 51);'],
    // A checked row's references, drawn at 60 %, take a darker colour to stay legible.
    ['.opacity-60 .file-ref', 'color: rgb(6, 13, 19);'],
    // A row's keyboard focus ring is in the references' colours.
    ['.nesk-row', '--row-focus-ring: rgb(17, 34, 51);'],
    ['.nesk-row.opacity-60', '--row-focus-ring: rgb(6, 13, 19);'],
    ['.path-option.selected', 'background-color: rgb(17, 34, 51); color: rgb(255, 255, 255);'],
  ]);
});

test('the display form of accelerators', async (t) => {
  const page = await browser.load('renderer/index.html');
  const cases = [
    ['CommandOrControl+Shift+Space', 'Ctrl + Shift + Space'],
    ['Command+K', 'Ctrl + K'],
    ['Control+Alt+Delete', 'Ctrl + Alt + Delete'],
    ['CommandOrControl+Control+X', 'Ctrl + Ctrl + X'],
    ['F5', 'F5'],
  ];
  for (const [accelerator, shown] of cases) {
    await t.test(accelerator, async () => {
      assert.equal(await page.run('return formatAccelerator(arguments[0])', accelerator), shown);
    });
  }
});

test('opening shows the settings in effect', async (t) => {
  const cases = [
    { name: 'the defaults', stored: undefined, shows: {
      hotkeys: ['Ctrl + Shift + N', 'Ctrl + Shift + Space', 'Ctrl + Shift + A', 'Ctrl + Shift + M'],
      theme: ['light'], color: ['#6366f1', '#6366f1'], autoCheckParent: true, includeChecked: false,
      basePath: '', editor: 'code -r' } },
    { name: 'stored values', stored: {
      hotkeys: { showPicker: 'Alt+F2' }, theme: 'dark', highlightColor: '#ff0000',
      autoCheckParent: false, copyToNextDayIncludeChecked: true, basePath: '/home/me',
      editorCommand: 'vim' }, shows: {
      hotkeys: ['Ctrl + Shift + N', 'Alt + F2', 'Ctrl + Shift + A', 'Ctrl + Shift + M'],
      theme: ['dark'], color: ['#ff0000', '#ff0000'], autoCheckParent: false, includeChecked: true,
      basePath: '/home/me', editor: 'vim' } },
    { name: 'only exactly false switches the parent rule off; an empty editor shows its default',
      stored: { autoCheckParent: 0, editorCommand: '' }, shows: {
      hotkeys: ['Ctrl + Shift + N', 'Ctrl + Shift + Space', 'Ctrl + Shift + A', 'Ctrl + Shift + M'],
      theme: ['light'], color: ['#6366f1', '#6366f1'], autoCheckParent: true, includeChecked: false,
      basePath: '', editor: 'code -r' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openDialog({ store: { settings: c.stored } });
      assert.deepEqual(await dialog(page), { open: true, ...c.shows });
    });
  }
});

test('Save without a change stores the whole object and registers all four hotkeys', async () => {
  const stored = { theme: 'light', future: 'kept', editorCommand: '' };
  const page = await openDialog({ store: { settings: stored } });
  await save(page);
  const writes = await page.calls('write_settings');
  const expected = withDefaults({ future: 'kept', editorCommand: '' });
  assert.deepEqual(writes.map((c) => c.args.data), [expected],
                   'the unknown key survives and an untouched empty editor command stays empty');
  assert.deepEqual((await page.calls('update_hotkeys')).map((c) => c.args.hotkeys), [DEFAULTS.hotkeys]);
  const order = (await page.calls()).map((c) => c.cmd).filter((cmd) => cmd.endsWith('_settings') || cmd === 'update_hotkeys');
  assert.deepEqual(order, ['read_settings', 'write_settings', 'update_hotkeys']);
  assert.equal((await dialog(page)).open, false);
});

test('the controls write into the working copy and Save stores it', async () => {
  const page = await openDialog();
  await page.find('#theme-btn-dark').click();
  await typeInto(page, 'highlight-color-input', '#ef4444');
  await click(page, '#auto-check-parent');
  await click(page, '#copy-include-checked');
  await typeInto(page, 'base-path-input', '  /srv/my projects/  ');
  await typeInto(page, 'editor-cmd-input', '\tsubl -w ');
  assert.deepEqual(await page.run('return settings'), DEFAULTS, 'nothing in effect changes before Save');
  assert.deepEqual(await look(page), { dark: true, highlight: '#ef4444' }, 'the look is previewed');
  assert.deepEqual((await dialog(page)).color, ['#ef4444', '#ef4444']);
  await settled(page);
  await page.screenshot('main-settings-dark');

  await save(page);
  const expected = withDefaults({
    theme: 'dark', highlightColor: '#ef4444', autoCheckParent: false,
    copyToNextDayIncludeChecked: true, basePath: '/srv/my projects/', editorCommand: 'subl -w',
  });
  assert.deepEqual((await page.calls('write_settings')).map((c) => c.args.data), [expected]);
  assert.deepEqual(await page.run('return settings'), expected);
  assert.deepEqual(await look(page), { dark: true, highlight: '#ef4444' }, 'the saved look stays');
});

test('Cancel, the close button and the backdrop undo the preview', async (t) => {
  for (const closer of ['#settings-cancel', '#settings-close', '#settings-backdrop']) {
    await t.test(closer, async () => {
      const page = await openDialog({ store: { settings: { highlightColor: '#0ea5e9' } } });
      await page.find('#theme-btn-dark').click();
      await typeInto(page, 'highlight-color-input', '#ef4444');
      assert.deepEqual(await look(page), { dark: true, highlight: '#ef4444' });
      if (closer === '#settings-backdrop') {
        // Beside the panel, in the window's top left corner.
        await page.driver.actions().move({ x: 5, y: 5 }).click().perform();
      } else {
        await page.find(closer).click();
      }
      assert.equal((await dialog(page)).open, false);
      assert.deepEqual(await look(page), { dark: false, highlight: '#0ea5e9' });
      assert.equal(await page.run('return pendingSettings'), null);
      assert.equal((await page.calls('write_settings')).length, 0);
    });
  }
});

test('clicks in the panel and Escape leave the dialog open', async () => {
  const page = await openDialog();
  await page.find('#settings-title').click();
  await page.find('#base-path-input').sendKeys(page.key.ESCAPE);
  await page.driver.actions().sendKeys(page.key.ESCAPE).perform();
  assert.equal((await dialog(page)).open, true);
});

// Presses a key with modifiers held, through the browser's keyboard.
async function press(page, modifiers, key) {
  let actions = page.driver.actions();
  for (const modifier of modifiers) actions = actions.keyDown(page.key[modifier]);
  actions = actions.keyDown(key).keyUp(key);
  for (const modifier of [...modifiers].reverse()) actions = actions.keyUp(page.key[modifier]);
  await actions.perform();
}

function recorder(page) {
  return page.run(`return {
    recording: recordingHotkey,
    buttons: ['main', 'picker', 'adder', 'notes'].map((w) => document.getElementById('hotkey-' + w + '-record').textContent),
    picker: document.getElementById('hotkey-picker-display').textContent,
    pending: pendingSettings && pendingSettings.hotkeys.showPicker,
  }`);
}

test('recorded key presses', async (t) => {
  const page = await openDialog();
  const cases = [
    [['CONTROL', 'SHIFT'], 'k', 'CommandOrControl+Shift+K', 'Ctrl + Shift + K'],
    [['META'], 'k', 'CommandOrControl+K', 'Ctrl + K'],
    [['ALT'], ' ', 'Alt+Space', 'Alt + Space'],
    [['CONTROL'], 'ENTER', 'CommandOrControl+Return', 'Ctrl + Return'],
    [['CONTROL'], 'ARROW_UP', 'CommandOrControl+Up', 'Ctrl + Up'],
    [['CONTROL', 'ALT'], 'ARROW_LEFT', 'CommandOrControl+Alt+Left', 'Ctrl + Alt + Left'],
    [[], 'F5', 'F5', 'F5'],
    [['SHIFT'], 'F5', 'Shift+F5', 'Shift + F5'],
    [['CONTROL'], 'HOME', 'CommandOrControl+Home', 'Ctrl + Home'],
  ];
  for (const [modifiers, key, accelerator, shown] of cases) {
    await t.test(`${[...modifiers, key].join('+')} gives ${accelerator}`, async () => {
      await page.find('#hotkey-picker-record').click();
      assert.equal((await recorder(page)).buttons[1], 'Press keys…');
      await press(page, modifiers, page.key[key] || key);
      assert.deepEqual(await recorder(page), {
        recording: null, buttons: ['Record', 'Record', 'Record', 'Record'], picker: shown,
        pending: accelerator,
      });
    });
  }
});

test('the recorder waits through a modifier alone and plain keys, and Escape ends it', async () => {
  const page = await openDialog();
  await page.find('#base-path-input').click();
  await page.find('#hotkey-picker-record').click();
  await page.find('#base-path-input').click();
  const waiting = {
    recording: 'picker', buttons: ['Record', 'Press keys…', 'Record', 'Record'],
    picker: 'Ctrl + Shift + Space', pending: 'CommandOrControl+Shift+Space',
  };
  for (const [modifiers, key] of [[['SHIFT'], 'a'], [[], 'CONTROL'], [[], 'x'], [[], ' ']]) {
    await press(page, modifiers, page.key[key] || key);
    assert.deepEqual(await recorder(page), waiting, `after ${[...modifiers, key].join('+')}`);
  }
  assert.equal(await page.run("return document.getElementById('base-path-input').value"), '',
               'the presses were swallowed');
  await press(page, [], page.key.ESCAPE);
  assert.deepEqual(await recorder(page), { ...waiting, recording: null, buttons: ['Record', 'Record', 'Record', 'Record'] });
  assert.equal((await dialog(page)).open, true);
  // With the recorder gone, keys reach the page again.
  await page.find('#base-path-input').sendKeys('x');
  assert.equal(await page.run("return document.getElementById('base-path-input').value"), 'x');
});

test('a second Record ends the first', async () => {
  const page = await openDialog();
  await page.find('#hotkey-main-record').click();
  await page.find('#hotkey-notes-record').click();
  assert.deepEqual((await recorder(page)).buttons, ['Record', 'Record', 'Record', 'Press keys…']);
  await press(page, ['CONTROL', 'ALT'], 'n');
  assert.deepEqual((await dialog(page)).hotkeys,
                   ['Ctrl + Shift + N', 'Ctrl + Shift + Space', 'Ctrl + Shift + A', 'Ctrl + Alt + N']);
  assert.equal(await page.run('return recordingHotkey'), null);
  // The recorder is gone: a later press records nothing.
  await press(page, ['CONTROL', 'ALT'], 'm');
  assert.equal((await dialog(page)).hotkeys[3], 'Ctrl + Alt + N');
});

test('Cancel after recording stores and re-registers nothing', async () => {
  const page = await openDialog();
  await page.find('#hotkey-picker-record').click();
  await press(page, ['CONTROL', 'ALT'], 'p');
  assert.equal((await dialog(page)).hotkeys[1], 'Ctrl + Alt + P');
  await page.find('#settings-cancel').click();
  await page.idle();
  assert.equal((await page.calls('write_settings')).length, 0);
  // The grabs released for the recorder come back unchanged: nothing new is registered.
  assert.deepEqual((await page.calls('update_hotkeys')).map((c) => c.args.hotkeys),
                   [NO_HOTKEYS, DEFAULTS.hotkeys]);
  assert.equal(await page.run('return settings.hotkeys.showPicker'), 'CommandOrControl+Shift+Space');
  await page.find('#btn-settings').click();
  assert.equal((await dialog(page)).hotkeys[1], 'Ctrl + Shift + Space');
});

test('closing the dialog while recording ends the recording', async () => {
  const page = await openDialog();
  await page.find('#hotkey-adder-record').click();
  await page.find('#settings-close').click();
  assert.deepEqual((await recorder(page)).buttons, ['Record', 'Record', 'Record', 'Record']);
  assert.equal(await page.run('return recordingHotkey'), null);
  // Keys typed afterwards reach the page's own inputs.
  await page.find('#add-input').sendKeys('a');
  assert.equal(await page.run("return document.getElementById('add-input').value"), 'a');
});

test('a recorded hotkey is saved and registered', async () => {
  const page = await openDialog();
  await page.find('#hotkey-picker-record').click();
  await press(page, ['CONTROL', 'ALT'], 'p');
  await settled(page);
  await page.screenshot('main-settings');
  await save(page);
  const hotkeys = { ...DEFAULTS.hotkeys, showPicker: 'CommandOrControl+Alt+P' };
  assert.deepEqual((await page.calls('write_settings')).map((c) => c.args.data.hotkeys), [hotkeys]);
  assert.deepEqual((await page.calls('update_hotkeys')).map((c) => c.args.hotkeys),
                   [NO_HOTKEYS, DEFAULTS.hotkeys, hotkeys]);
  assert.deepEqual((await page.store()).settings.hotkeys, hotkeys);
});

test('a failed save is logged, keeps the new values in effect and closes the dialog', async (t) => {
  const cases = [
    { fail: 'write_settings', registered: 0 },
    { fail: 'update_hotkeys', registered: 1 },
  ];
  for (const c of cases) {
    await t.test(c.fail, async () => {
      const page = await openDialog({ fail: { [c.fail]: 'always' }, failText: { [c.fail]: 'disk full' } });
      await typeInto(page, 'base-path-input', '/data');
      await save(page);
      assert.ok((await page.consoleErrors()).some((line) => line === 'Failed to save settings: disk full'),
                JSON.stringify(await page.consoleErrors()));
      assert.equal((await page.calls('update_hotkeys')).length, c.registered);
      assert.equal(await page.run('return settings.basePath'), '/data');
      assert.equal((await dialog(page)).open, false);
    });
  }
});

test('setting texts made of mark-up show as text', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=1</script>';
  const page = await openDialog({ store: { settings: {
    basePath: hostile, editorCommand: hostile, highlightColor: hostile,
    hotkeys: { showMain: hostile },
  } } });
  const shown = await dialog(page);
  assert.equal(shown.basePath, hostile);
  assert.equal(shown.editor, hostile);
  assert.equal(shown.color[1], hostile);
  assert.equal(shown.hotkeys[0], formatted(hostile));
  assert.deepEqual(await page.run(`return {
    elements: document.querySelectorAll('img').length +
      [...document.scripts].filter((script) => script.text.includes('__pwned') &&
                                               !script.text.includes('__neskFakeConfig')).length,
    pwned: window.__pwned === 1,
  }`), { elements: 0, pwned: false });
});

// The record sent by each update_hotkeys call, '-' for the empty one that releases the grabs.
async function registrations(page) {
  return (await page.calls('update_hotkeys')).map((c) => (
    Object.values(c.args.hotkeys).every((text) => text === '') ? '-' : c.args.hotkeys.showPicker));
}

test('while the recorder listens the hotkeys are released, and every ending restores them', async (t) => {
  const endings = [
    ['a recorded key', (page) => press(page, ['CONTROL', 'ALT'], 'p'), ['-', 'CommandOrControl+Shift+Space']],
    ['Escape', (page) => press(page, [], page.key.ESCAPE), ['-', 'CommandOrControl+Shift+Space']],
    ['Cancel', (page) => page.find('#settings-cancel').click(), ['-', 'CommandOrControl+Shift+Space']],
    ['the close button', (page) => page.find('#settings-close').click(), ['-', 'CommandOrControl+Shift+Space']],
    ['the backdrop', (page) => page.run("document.getElementById('settings-backdrop').click()"),
     ['-', 'CommandOrControl+Shift+Space']],
    // Save restores what is in force, then registers what it stored.
    ['Save', (page) => save(page), ['-', 'CommandOrControl+Shift+Space', 'CommandOrControl+Shift+Space']],
  ];
  for (const [name, end, expected] of endings) {
    await t.test(name, async () => {
      const page = await openDialog();
      await page.find('#hotkey-picker-record').click();
      await page.idle();
      assert.deepEqual(await registrations(page), ['-']);
      await end(page);
      await page.idle();
      assert.equal(await page.run('return recordingHotkey'), null);
      assert.deepEqual(await registrations(page), expected);
    });
  }
  await t.test('a second Record keeps them released', async () => {
    const page = await openDialog();
    await page.find('#hotkey-picker-record').click();
    await page.find('#hotkey-notes-record').click();
    await page.idle();
    assert.deepEqual(await registrations(page), ['-']);
    await press(page, ['CONTROL', 'ALT'], 'n');
    await page.idle();
    assert.deepEqual(await registrations(page), ['-', 'CommandOrControl+Shift+Space']);
  });
  await t.test('a failed store restores what is still stored', async () => {
    const page = await openDialog({ fail: { write_settings: 'always' } });
    await page.find('#hotkey-picker-record').click();
    await press(page, ['CONTROL', 'ALT'], 'p');
    await save(page);
    assert.deepEqual(await registrations(page), ['-', 'CommandOrControl+Shift+Space']);
  });
});

// Key events as WebKitGTK sends them, dispatched to the recorder in order; what it recorded, or
// null while it still waits.
function recordEvents(page, events) {
  return page.run(`
    startRecording('picker');
    for (const [type, init] of arguments[0]) {
      document.getElementById('base-path-input').dispatchEvent(
        new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
    }
    const recorded = recordingHotkey === null ? pendingSettings.hotkeys.showPicker : null;
    stopRecording();
    pendingSettings.hotkeys.showPicker = 'CommandOrControl+Shift+Space';
    return recorded;`, events);
}

test('the recorder writes only accelerators the shortcut service registers', async (t) => {
  const page = await openDialog();
  const down = (key, mods = {}, code) => ['keydown', { key, code: code || '', ...mods }];
  const up = (key, mods = {}) => ['keyup', { key, ...mods }];
  const ctrl = { ctrlKey: true };
  const cases = [
    // The modifier keys' own values never end a recording.
    ['Ctrl then Super', [down('Control', ctrl), down('Super', ctrl)], null],
    ['Ctrl then AltGr', [down('Control', ctrl), down('AltGraph', ctrl)], null],
    ['Ctrl then Hyper', [down('Control', ctrl), down('Hyper', ctrl)], null],
    ['Ctrl then OS', [down('Control', ctrl), down('OS', ctrl)], null],
    // A held Super is the Meta of the rules, whether or not metaKey says so.
    ['Super+K', [down('Super'), down('k')], 'CommandOrControl+K'],
    ['OS+Shift+F', [down('OS'), down('F', { shiftKey: true })], 'CommandOrControl+Shift+F'],
    ['Super released, then K', [down('Super'), up('Super'), down('k'), down('k', ctrl)], 'CommandOrControl+K'],
    ['Ctrl+Shift+=', [down('+', { ctrlKey: true, shiftKey: true })], 'CommandOrControl+Shift++'],
    ['Ctrl+ß', [down('ß', ctrl)], 'CommandOrControl+ß'],
    ['Ctrl+é', [down('é', ctrl)], 'CommandOrControl+É'],
    ['Ctrl+Shift+Tab', [down('Unidentified', { ctrlKey: true, shiftKey: true }, 'Tab')], 'CommandOrControl+Shift+Tab'],
    ['Alt+PageDown', [down('PageDown', { altKey: true })], 'Alt+PageDown'],
    ['F24', [down('F24')], 'F24'],
    // Keys the service has no name for leave the recorder waiting.
    ['Ctrl+dead key', [down('Dead', ctrl)], null],
    ['Ctrl+Unidentified', [down('Unidentified', ctrl)], null],
    ['Ctrl+Compose', [down('Compose', ctrl)], null],
    ['Alt+BrightnessUp', [down('BrightnessUp', { altKey: true })], null],
    ['F25', [down('F25')], null],
    ['Ctrl+two characters', [down('ab', ctrl)], null],
  ];
  for (const [name, events, expected] of cases) {
    await t.test(name, async () => {
      assert.equal(await recordEvents(page, events), expected);
    });
  }
});

test('a long accelerator stays inside its key cap', async () => {
  const page = await openDialog({ store: { settings: { hotkeys: {
    showMain: 'CommandOrControl+Alt+Shift+Space',
    showPicker: 'CommandOrControl+Alt+Shift+MediaTrackPrevious',
  } } } });
  await settled(page);
  const boxes = await page.run(`
    return ['main', 'picker', 'adder', 'notes'].map((w) => {
      const cap = document.getElementById('hotkey-' + w + '-display');
      const label = cap.previousElementSibling.getBoundingClientRect();
      const button = cap.nextElementSibling.getBoundingClientRect();
      const box = cap.getBoundingClientRect();
      return { w, text: cap.textContent, spills: cap.scrollWidth > cap.clientWidth,
               clear: label.right <= box.left && box.right <= button.left, wide: box.width >= 120 };
    });`);
  for (const box of boxes) {
    assert.deepEqual({ ...box, text: undefined }, { w: box.w, text: undefined, spills: false, clear: true, wide: true },
                     box.text);
  }
  await page.screenshot('main-settings-long-hotkey');
});

function formatted(accelerator) {
  return accelerator.split('+').join(' + ');
}

// The kit pads a small button's label by 10px; a label that fills its fixed-width button down
// to that looks crammed beside the short "Record" of the rows around it.
test('"Press keys…" keeps room on either side and the row its width', async (t) => {
  for (const theme of ['light', 'dark']) {
    await t.test(theme, async () => {
      const page = await openDialog({ store: { settings: { theme } } });
      const measure = () => page.run(`
        const button = document.getElementById('hotkey-main-record');
        const style = getComputedStyle(button);
        const text = document.createRange();
        text.selectNodeContents(button);
        const ink = text.getBoundingClientRect();
        const box = button.getBoundingClientRect();
        return { label: button.textContent, width: box.width, lines: text.getClientRects().length,
                 left: ink.left - box.left - parseFloat(style.borderLeftWidth),
                 right: box.right - ink.right - parseFloat(style.borderRightWidth),
                 padding: parseFloat(style.paddingLeft) };`);
      const idle = await measure();
      await click(page, '#hotkey-main-record');
      await settled(page);
      const recording = await measure();
      await page.screenshot(`main-settings-recording-${theme}`);
      assert.equal(recording.label, 'Press keys…');
      assert.equal(recording.lines, 1);
      assert.equal(recording.width, idle.width, 'the row keeps its width while it records');
      const room = 1.5 * recording.padding;
      assert.ok(recording.left >= room && recording.right >= room, JSON.stringify(recording));
    });
  }
});
