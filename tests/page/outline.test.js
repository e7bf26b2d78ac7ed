'use strict';
// Headings of Markdown text as the outline and the heading commands see them.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

const { window } = loadPage(['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'outline.js']);
const headings = (md) => JSON.parse(JSON.stringify(window.mdHeadings(md))).map(({ level, text }) => [level, text]);

test('headings: fences of either character hide headings until the same character closes them', () => {
  const cases = [
    ['```\n# in code\n~~~\n# still code\n```\n# after', [[1, 'after']]],
    ['~~~\n# in code\n```\n# still code\n~~~~~\n# after', [[1, 'after']]],
    ['  ```js\n# in code\n   ```\n## after', [[2, 'after']]],
    ['````\n```\n# closed by the shorter fence\n', [[1, 'closed by the shorter fence']]],
    ['```\n# never closed', []],
  ];
  for (const [md, want] of cases) assert.deepEqual(headings(md), want, md);
});

test('headings: the line shapes that are and are not headings', () => {
  const cases = [
    ['## t ##', [[2, 't']]],
    ['### t #  ', [[3, 't']]],
    ['## C#', [[2, 'C#']]],
    ['#t', []],
    ['  # indented', []],
    ['\t# tab indented', []],
    ['## ', [[2, '']]],
    ['##', []],
    ['####### seven', []],
    ['###### six', [[6, 'six']]],
    ['#\ttab after', [[1, 'tab after']]],
    ['Title\n=====', []],
  ];
  for (const [md, want] of cases) assert.deepEqual(headings(md), want, JSON.stringify(md));
});

test('headings carry their line index and the offset where the line starts', () => {
  const md = 'intro\n\n# One\ntext\n```\n# no\n```\n## Two';
  const got = JSON.parse(JSON.stringify(window.mdHeadings(md)));
  assert.deepEqual(got, [
    { level: 1, text: 'One', line: 2, offset: md.indexOf('# One') },
    { level: 2, text: 'Two', line: 7, offset: md.indexOf('## Two') },
  ]);
  assert.equal(window.mdHeadings('').length, 0);
});
