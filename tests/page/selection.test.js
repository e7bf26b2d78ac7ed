'use strict';
// The selection word count: ideographs one each, runs of Latin letters, digits and apostrophes one
// each; kana and Hangul are left to the document count.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

test('countWords counts ideographs and Latin runs, nothing else', () => {
  const { window } = loadPage(['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'selection.js']);
  const cases = [
    ['', 0],
    ['中文字', 3],
    ['\u3400\uF900\uFAFF', 3],
    ['hello world', 2],
    ["don't stop", 2],
    ['café naïve Ærø', 3],
    ['abc中def', 3],
    ['2026 年 12 月', 4],
    ['かなカナ 한글', 0],
    ['！，。、…—', 0],
    ['a-b_c', 3],
  ];
  for (const [text, n] of cases) assert.equal(window.countWords(text), n, JSON.stringify(text));
  assert.equal(window.countWords(null), 0);
});
