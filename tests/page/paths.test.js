'use strict';
// Which paths name the same document on the page: exact on Linux, any letter case on Windows.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

test('samePath follows the platform that platform_info reports', () => {
  const page = loadPage(['app.js']);
  const cases = [
    // platform, a, b, same
    ['linux', '/home/u/a.md', '/home/u/a.md', true],
    ['linux', '/home/u/A.md', '/home/u/a.md', false],
    ['linux', '/home/u/笔记.md', '/home/u/笔记.md', true],
    ['linux', '/home/u/a.md', '/home/u/a.md/', false],
    ['linux', '', '', false],
    ['linux', null, '/a.md', false],
    ['win32', 'C:\\Notes\\A.md', 'c:\\notes\\a.md', true],
    ['win32', 'C:\\Notes\\a.md', 'C:/Notes/a.md', false],
  ];
  for (const [platform, a, b, same] of cases) {
    page.run(`platformInfo = { platform: ${JSON.stringify(platform)} }`);
    assert.equal(page.window.samePath(a, b), same, JSON.stringify([platform, a, b]));
  }
});
