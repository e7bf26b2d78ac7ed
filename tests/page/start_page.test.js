'use strict';
// When the start page is wanted, over every tab state at once and without a web view.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'sidebar.js', 'palette.js', 'start-page.js'];

test('the start page is wanted for one untitled, blank, fresh tab only', () => {
  const cases = [
    ['one empty untitled tab', [{}], true],
    ['white space only', [{ content: ' \n\t\n' }], true],
    ['text', [{ content: '\n x' }], false],
    ['a second tab', [{}, {}], false],
    ['a document with a path', [{ path: '/r/a.md' }], false],
    ['the welcome document, emptied', [{ isHelp: true }], false],
    ['a recovered draft of white space', [{ content: '  ', recovered: true }], false],
  ];
  for (const [name, docs, want] of cases) {
    const { run } = loadPage(SCRIPTS, { window: { CSS: { escape: (s) => s } } });
    run(`for (const d of ${JSON.stringify(docs)}) { const t = makeTab(d); t.isHelp = !!d.isHelp; tabs.push(t); }
      activeTab = tabs[0];`);
    assert.equal(run('startPageWanted()'), want, name);
  }
});
