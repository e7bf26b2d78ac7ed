'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'publish.js'];

test('export names: portable characters, the tab name without extension, 60 units without half a character', () => {
  const { window } = loadPage(SCRIPTS);
  const emoji = '😀';
  const long = 'a'.repeat(59) + emoji + 'tail';
  const cases = [
    ['A/B: test?', 'doc.md', 'A_B_ test_'],
    ['a\\b*c"d<e>f|g', 'doc.md', 'a_b_c_d_e_f_g'],
    [null, 'notes.v2.md', 'notes.v2'],
    [null, '未命名', '未命名'],
    ['', '未命名-2', '未命名-2'],
    [long, 'doc.md', 'a'.repeat(59)],
    ['b'.repeat(58) + emoji + 'x', 'doc.md', 'b'.repeat(58) + emoji],
    ['c'.repeat(70), 'doc.md', 'c'.repeat(60)],
  ];
  for (const [heading, tab, want] of cases) {
    const got = window.exportName(heading, tab);
    assert.equal(got, want, `${heading} / ${tab}`);
    assert.doesNotThrow(() => encodeURIComponent(got));
  }
});
