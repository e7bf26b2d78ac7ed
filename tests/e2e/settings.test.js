'use strict';
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./harness');

let app;
after(async () => {
  if (app) await app.close();
});

const call = (name, arg) =>
  app.runAsync(
    `const done = arguments[arguments.length - 1];
     window.api[arguments[0]](...arguments[1]).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
    [name, arg === undefined ? [] : [arg]]
  );

// The harness bus has no Secret Service: the key comes from the plain copy and a new key
// stays in memory, named in the view, never on disk.
test('the page reads and changes the settings through the real window', async () => {
  app = await launch({ settings: { fontSize: 18, aiKeyPlain: 'plain-ai-e2e', listSort: 'name' } });
  await app.waitFor('return !!(window.api && window.api.getSettings)');

  // The key is read after the window shows: the view that waits for it.
  const first = await call('settingsOnceLoaded');
  assert.ok(first.ok, first.e);
  assert.equal(first.v.fontSize, 18);
  assert.equal(first.v.listSort, 'name');
  assert.equal(first.v.version, '2.3.0');
  assert.equal(first.v.userData, app.dataDir);
  assert.equal(first.v.ai.apiKey, 'plain-ai-e2e');
  assert.equal(first.v.ai.model, 'deepseek-chat');
  assert.equal('aiKeyPlain' in first.v, false);

  const changed = await call('setSettings', { theme: 'night', ai: { apiKey: 'sk-e2e-9', model: 'm-e2e' } });
  assert.ok(changed.ok, changed.e);
  assert.equal(changed.v.theme, 'night');
  assert.equal(changed.v.ai.apiKey, 'sk-e2e-9');
  assert.equal(changed.v.ai.provider, 'deepseek');
  assert.deepEqual(changed.v.memoryOnlySecrets, ['ai.apiKey']);

  const bytes = fs.readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8');
  assert.equal(bytes.includes('sk-e2e-9'), false);
  assert.equal(bytes.includes('plain-ai-e2e'), false);
  const stored = JSON.parse(bytes);
  assert.equal(stored.theme, 'night');
  assert.equal(stored.ai.model, 'm-e2e');

  const again = await call('getSettings');
  assert.equal(again.v.theme, 'night');
  assert.equal(again.v.ai.apiKey, 'sk-e2e-9');
});
