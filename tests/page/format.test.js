'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const YAML = require('yaml');
const { loadPage } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'format.js'];

test('front matter titles read back by a YAML parser as the heading said', () => {
  const { window } = loadPage(SCRIPTS);
  const titles = [
    'Plain title', '中文标题', 'a: b', 'C# #tag', '#hash', '- dash', '? q', '"quoted"', "'single'", ' edge ',
    'back\\slash "q"', '[x]', '{y}', '*star', '&amp', '!bang', '|pipe', '>gt', '%pct', '@at', '`tick', 'yes', '1.5', 'null',
  ];
  for (const title of titles) {
    const block = window.frontMatterBlock('# ' + title + '\n', null, new Date(2025, 4, 2, 15, 7));
    const yamlText = block.split('---\n')[1];
    const parsed = YAML.parse(yamlText);
    // The heading's own clean-up (marks and edge blanks) decides the title; YAML must keep it.
    const want = window.firstHeading('# ' + title + '\n');
    assert.equal(String(parsed.title), want, title);
    assert.equal(parsed.date, '2025-05-02 15:07', title);
  }
});
