'use strict';
// The key map built from the editor's own menu model holds every key of the key table, each
// running its command through the registry, and nothing else.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const KEY_TABLE = require('../support/key_table');
const { loadPage } = require('./support/page_context');

function loadApp() {
  const ops = [];
  const page = loadPage(['helpers.js', 'app.js', 'shell-ui.js']);
  page.window.__recordOp = (op) => ops.push(op);
  page.run('editOp = (op) => __recordOp(op)');
  return { run: page.run, ops };
}

test('every key of the table runs its command with its arguments, or keeps the web view\'s action', () => {
  const { run, ops } = loadApp();
  const calls = [];
  const ids = [...new Set(KEY_TABLE.map(([, id]) => id).filter(Boolean))];
  // Commands not built yet are recorded too: the entry names them whether or not they exist.
  run('commands').__record = (id, args) => calls.push([id, ...args]);
  for (const id of ids) run(`commands[${JSON.stringify(id)}] = (...a) => commands.__record(${JSON.stringify(id)}, a)`);
  const map = run('buildKeyMap(template())');

  for (const [key, id, args, kind] of KEY_TABLE) {
    const entry = map.get(key);
    if (kind === 'web view' || kind === 'own') {
      assert.equal(entry, undefined, key);
      continue;
    }
    assert.ok(entry, key);
    assert.equal(!!entry.edit, kind === 'editing', key);
    calls.length = 0;
    ops.length = 0;
    entry.run();
    if (id) assert.deepEqual(calls, [[id, ...args]], key);
    else assert.deepEqual(ops, args, key);
  }
  const mapped = KEY_TABLE.filter(([, , , kind]) => kind === 'global' || kind === 'editing').map(([key]) => key);
  assert.deepEqual([...map.keys()].sort(), mapped.sort());
});
