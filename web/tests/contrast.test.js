'use strict';
// Text on the highlight colour and in it keeps WCAG AA contrast (4.5:1) in both themes, for the
// default colour and others a user may pick: the "@" references of the day view, also in checked
// and target rows, and the selected row of the "@" list in the main page and the quick-add page.
// The figures are the colours the engine computes for the built stylesheet, blended as it draws
// them: backgrounds over one another and dimmed groups at their opacity.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openBrowser } = require('./harness');
const { dayKey, item, COLOUR_MATH, FOCUSED_ROW_RING } = require('./main-fixtures');

const AA_TEXT = 4.5;
// The default, and picks across the colour wheel and its ends: a mid yellow and green, light on
// a light page and dark on a dark one, and the extremes.
const COLOURS = ['#6366f1', '#eab308', '#ef4444', '#22c55e', '#0ea5e9', '#a855f7', '#000000', '#ffffff'];
const THEMES = ['light', 'dark'];

let browser;
let base;
before(async () => {
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-contrast-'));
  fs.mkdirSync(path.join(base, 'docs'));
  fs.writeFileSync(path.join(base, 'notes.txt'), '');
  browser = await openBrowser();
});
after(async () => {
  await browser.close();
  fs.rmSync(base, { recursive: true, force: true });
});

// In the page: the contrast of an element's text against what is drawn under it, as shown.
const SHOWN_CONTRAST = `${COLOUR_MATH}
  // What shows at a point of the element: each ancestor's background over what lies under it,
  // each dimmed group blended with what lies under the group; the text on top when given.
  const shown = (chain, i, under, text) => {
    if (i === chain.length) return text ? over(text, under) : under;
    const style = getComputedStyle(chain[i]);
    const inner = shown(chain, i + 1, over(rgba(style.backgroundColor), under), text);
    return over(inner, under, parseFloat(style.opacity));
  };
  const shownAt = (el, text) => {
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    const root = rgba(getComputedStyle(document.documentElement).backgroundColor);
    const canvas = root[3] > 0 ? root : rgba(getComputedStyle(document.body).backgroundColor);
    return shown(chain, 0, over(canvas, [255, 255, 255]), text);
  };
  window.shownContrast = (el) => ratio(shownAt(el, rgba(getComputedStyle(el).color)), shownAt(el, null));
  // How far one element's ground stands out from another's.
  window.groundContrast = (el, other) => ratio(shownAt(el, null), shownAt(other, null));`;

async function settled(page) {
  await page.idle();
  await page.waitFor('return document.getAnimations().length === 0');
}

// The day view with a reference in a plain row, the add target's row, a checked row and a
// checked target; the targets are drawn with their tint.
async function dayWithReferences(theme, highlightColor) {
  const page = await browser.load('renderer/index.html', { store: {
    settings: { theme, highlightColor },
    nesks: { [dayKey(0)]: [
      item('plain', 'Read @notes/todo.txt'),
      item('target', 'Fix @src/app.c:42', false, [item('done', 'Check @docs/CHANGES.md', true)]),
      item('checked', 'Sent @mail/draft.eml', true),
    ] },
  } });
  await page.run(`${SHOWN_CONTRAST}`);
  return page;
}

async function referenceContrasts(page) {
  return page.run(`return [...document.querySelectorAll('.file-ref')]
    .map((ref) => [ref.textContent, shownContrast(ref)]);`);
}

test('"@" references keep AA contrast in plain, target and checked rows', async (t) => {
  for (const theme of THEMES) {
    for (const colour of COLOURS) {
      await t.test(`${theme} ${colour}`, async () => {
        const page = await dayWithReferences(theme, colour);
        for (const target of [[], [1], [1, 0], [2]]) {
          await page.run('addItemParentPath = arguments[0]; renderDay();', target);
          await settled(page);
          for (const [ref, contrast] of await referenceContrasts(page)) {
            assert.ok(contrast >= AA_TEXT,
                      `${ref} with target ${JSON.stringify(target)}: ${contrast.toFixed(2)}:1`);
          }
        }
        if (colour === COLOURS[0]) {
          await page.run('addItemParentPath = [1]; renderDay();');
          await settled(page);
          await page.screenshot(`contrast-references-${theme}`);
        }
      });
    }
  }
});

test('a row\'s keyboard focus ring stands 3:1 off the page and the row in plain, target and checked rows', async (t) => {
  for (const theme of THEMES) {
    for (const colour of COLOURS) {
      await t.test(`${theme} ${colour}`, async () => {
        const page = await dayWithReferences(theme, colour);
        for (const target of [[], [1], [2]]) {
          await page.run('addItemParentPath = arguments[0]; renderDay();', target);
          await settled(page);
          for (const text of ['Read @notes/todo.txt', 'Fix @src/app.c:42', 'Check @docs/CHANGES.md', 'Sent @mail/draft.eml']) {
            const seen = await page.run(`document.documentElement.classList.add('focus-from-keys');
              [...document.querySelectorAll('#nesk-list .nesk-row')]
                .find((r) => r.children[1].textContent === arguments[0]).focus();
              ${FOCUSED_ROW_RING}`, text);
            assert.equal(seen.focused, text);
            assert.ok(seen.ring && seen.ring.offPage >= 3 && seen.ring.offRow >= 3,
                      `${text} with target ${JSON.stringify(target)}: ${JSON.stringify(seen.ring)}`);
          }
        }
      });
    }
  }
});

// The list open under the input with its first row selected: every text in that row, and how
// far the row stands out from the list.
async function selectedRowContrasts(page) {
  await page.run(`
    const input = document.getElementById('add-input');
    input.focus();
    input.value = '@';
    input.setSelectionRange(1, 1);
    await pathAutocomplete.update();`);
  await page.waitFor('return !!document.querySelector("#path-dropdown > div")');
  await page.run(`${SHOWN_CONTRAST}`);
  await settled(page);
  return page.run(`
    const list = document.getElementById('path-dropdown');
    const row = list.firstElementChild;
    return { texts: [...row.children].map((span) => [span.textContent, shownContrast(span)]),
             standsOut: groundContrast(row, list) };`);
}

test('the "@" list\'s selected row keeps AA contrast in the main page and the quick-add page', async (t) => {
  for (const pagePath of ['renderer/index.html', 'adder/index.html']) {
    for (const theme of THEMES) {
      for (const colour of [...COLOURS, '']) {
        await t.test(`${pagePath} ${theme} ${colour || 'no colour stored'}`, async () => {
          const page = await browser.load(pagePath, { store: {
            settings: { theme, highlightColor: colour, basePath: base },
            nesks: { [dayKey(0)]: [item('a', 'Alpha')] },
          } });
          await page.waitFor(`return ${JSON.stringify(pagePath)}.startsWith('adder')
            ? basePath === ${JSON.stringify(base)} : settings.basePath === ${JSON.stringify(base)}`);
          const { texts, standsOut } = await selectedRowContrasts(page);
          assert.deepEqual(texts.map(([text]) => text), ['▸', 'docs/']);
          for (const [text, contrast] of texts) {
            assert.ok(contrast >= AA_TEXT, `${text}: ${contrast.toFixed(2)}:1`);
          }
          // The default look's selection is plain to see: 3:1 against the list, as AA asks of
          // the parts of a control. A colour the user picks stands out as far as it does.
          if (colour === COLOURS[0] || colour === '') {
            assert.ok(standsOut >= 3, `the selected row stands out by ${standsOut.toFixed(2)}:1`);
          }
          if (colour === COLOURS[0]) {
            await page.screenshot(`contrast-path-list-${pagePath.split('/')[0]}-${theme}`);
          }
        });
      }
    }
  }
});
