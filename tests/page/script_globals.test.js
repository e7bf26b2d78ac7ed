'use strict';
// The page's classic scripts share one global scope: a later script that declares a name an earlier
// one already declared silently replaces a function, or stops loading on a second const.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const RENDERER = path.join(__dirname, '..', '..', 'web', 'renderer');
const DECLARATION = /^(?:async\s+)?(?:function\s*\*?\s*([A-Za-z_$][\w$]*)|(?:const|let|var|class)\s+([A-Za-z_$][\w$]*))/gm;

// The scripts of index.html, and those start-up loads once the window shows.
function pageScripts() {
  const html = fs.readFileSync(path.join(RENDERER, 'index.html'), 'utf8');
  const boot = fs.readFileSync(path.join(RENDERER, 'boot.js'), 'utf8');
  const later = [...boot.matchAll(/'renderer\/([\w-]+\.js)'/g)].map((m) => m[1]);
  assert.ok(later.length > 0, 'start-up names the scripts it loads later');
  return [...html.matchAll(/<script src="penlume:\/\/app\/renderer\/([\w-]+\.js)"/g)]
    .map((m) => m[1])
    .concat(later)
    .filter((name) => fs.existsSync(path.join(RENDERER, name)));
}

test('no two page scripts declare the same top-level name', () => {
  const owner = new Map();
  const clashes = [];
  for (const script of pageScripts()) {
    const source = fs.readFileSync(path.join(RENDERER, script), 'utf8');
    for (const m of source.matchAll(DECLARATION)) {
      const name = m[1] || m[2];
      const first = owner.get(name);
      if (first && first !== script) clashes.push(`${name}: ${first} and ${script}`);
      else owner.set(name, script);
    }
  }
  assert.ok(owner.size > 50, 'the scan found the page scripts');
  assert.deepEqual(clashes, []);
});
