'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'images.js', 'image-host.js'];

class QuietObserver {
  observe() {}
}

test('clean-up list: only pictures the scan is sure of start checked; names stay text', () => {
  const p = loadPage(SCRIPTS, { window: { MutationObserver: QuietObserver } });
  p.window.__list = [
    { path: '/n/assets/sure.png', size: 2048, unsure: false },
    { path: '/n/assets/named.png', size: 1024, unsure: true },
    { path: '/n/assets/<b>old.png', size: 0 },
  ];
  const html = p.run('hostCleanBody("/n", window.__list)');
  const rows = html.split('<label class="clean-row">').slice(1);
  assert.equal(rows.length, 3);
  assert.deepEqual(rows.map((r) => / checked>/.test(r)), [true, false, false]);
  assert.deepEqual(rows.map((r) => r.includes('可能仍在使用')), [false, true, true]);
  assert.ok(rows[2].includes('assets/&lt;b&gt;old.png'), rows[2]);
  assert.ok(html.includes('其中 2 张可能仍在使用，默认不勾选。'), html);
  const sure = p.run('hostCleanBody("/n", [window.__list[0]])');
  assert.ok(!sure.includes('可能仍在使用'), sure);
});
