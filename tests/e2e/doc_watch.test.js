'use strict';
// The real watcher under the real page: another program's write to an open document reaches the
// page as one event naming the path the page gave, and a clean background tab takes the new text.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { launch } = require('./harness');
const { started } = require('./editor_support');

let app;

before(async () => {
  app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'notes/doc.md': 'Before.\n', 'front.md': 'In front.\n' },
    args: ['notes/doc.md', 'front.md'],
  });
  await started(app);
  await app.run(`window.__changed = [];
    window.api.on('file-changed', (change) => window.__changed.push(change));`);
  // The page sends its watched set with the session save once both tabs are open.
  await app.waitFor('return tabs.length === 2 && activeTab === tabs[1]');
  await app.invoke('watch_files', { files: [app.path('notes/doc.md'), app.path('front.md')] });
});
after(async () => {
  if (app) await app.close();
});

test('a clean background tab written by printf shows the new text', async () => {
  execFileSync('sh', ['-c', 'printf "After.\\n" > notes/doc.md'], { cwd: app.root });
  const change = await app.waitFor('return window.__changed[0]', { timeout: 20000 });
  assert.deepEqual(change, { bom: false, content: 'After.\n', encoding: 'utf8', eol: 'lf', path: app.path('notes/doc.md') });
  await app.waitFor('return tabs[0].content === "After.\\n" && !tabs[0].dirty');
});
