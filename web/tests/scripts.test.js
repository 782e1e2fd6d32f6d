'use strict';
// Every script of the program's own that a page runs: the shell's page scripts, which the
// definition injects before the page's own, and the pages' scripts. Each is a classic script in
// strict mode that compiles as one; compiling also reports what strict mode forbids in its text
// (a `with`, an octal literal, a parameter named twice). No browser: the engine's parser is enough.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const DESKTOP_DIR = path.resolve(__dirname, '..', '..', 'desktop');
const definition = JSON.parse(fs.readFileSync(path.join(DESKTOP_DIR, 'nesk.json'), 'utf8'));
const webDir = path.resolve(DESKTOP_DIR, definition.frontend);

// The pages' own scripts; dist/ holds the component kit's, which is not ours.
const pageFiles = definition.pages
  .filter((page) => page.endsWith('.js') && !page.startsWith('/dist/'))
  .map((page) => path.join(webDir, page));
const shellFiles = definition.pageScripts.map((file) => path.join(DESKTOP_DIR, file));

// Comments before the first statement are left out; the directive is the file's first statement,
// or the first of the one function the file runs.
function withoutLeadingComments(text) {
  return text.replace(/^(?:\s*\/\/[^\n]*\n|\s*\/\*[\s\S]*?\*\/)*\s*/, '');
}

function check(file, strictAt) {
  const text = fs.readFileSync(file, 'utf8');
  assert.match(withoutLeadingComments(text), strictAt, `${file} is not in strict mode`);
  assert.doesNotThrow(() => new vm.Script(text, { filename: file }), `${file} does not compile`);
}

test('the shell\'s page scripts are strict functions run at once, and compile', () => {
  assert.equal(shellFiles.length, 2);
  for (const file of shellFiles) check(file, /^\(\(\) => \{\s*'use strict';/);
});

test('the pages\' own scripts are strict classic scripts, and compile', () => {
  assert.equal(pageFiles.length, 4);
  for (const file of pageFiles) check(file, /^'use strict';/);
});
