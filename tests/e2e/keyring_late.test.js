'use strict';
// A Secret Service that does not answer at start (gnome-keyring stopped with SIGSTOP): the window
// and the page come up without it, and what needs a secret waits for its answer.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('./harness');
const { started } = require('./editor_support');
const { startAiServer } = require('../support/ai_server');
const { startKeyring } = require('./keyring');

const apps = [];
let server;
let keyringDir;
after(async () => {
  for (const a of apps) await a.close();
  if (server) await server.close();
  if (keyringDir) fs.rmSync(keyringDir, { recursive: true, force: true });
});

const value = (answer) => {
  assert.ok(answer.ok, answer.error);
  return answer.value;
};

test('the page is ready while the keyring is stopped, and the key is used once it answers', async () => {
  server = await startAiServer();
  keyringDir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-keyring-'));
  const settings = { ai: { provider: 'custom', baseUrl: server.url('/openai/v1'), model: 'm' } };

  // A first run keeps the secrets in the keyring.
  const first = await launch({ settings, beforeStart: (a) => startKeyring(a, keyringDir) });
  apps.push(first);
  const set = value(await first.invoke('set_settings', { patch: { ai: { apiKey: 'sk-late-e2e' }, sync: { password: 'pw-late-e2e' } } }));
  assert.deepEqual(set.memoryOnlySecrets, []);
  const files = { 'home/.config/Penlume/settings.json': fs.readFileSync(path.join(first.dataDir, 'settings.json')) };
  await first.close();
  apps.pop();

  // The next run finds the same keyring on its bus, stopped before the editor starts.
  let keyring;
  const app = await launch({
    settings: null,
    files,
    // The load would count the stopped keyring as failed after 25 s, which a busy machine's start
    // and the steps below can take.
    env: { PENLUME_TEST_STORE_LIMIT_MS: '600000' },
    beforeStart: async (a) => {
      keyring = await startKeyring(a, keyringDir);
      process.kill(keyring.pid, 'SIGSTOP');
    },
  });
  apps.push(app);
  await started(app);
  const early = value(await app.invoke('get_settings'));
  assert.equal(early.secretsLoading, true);
  assert.equal(early.ai.model, 'm');
  assert.equal('apiKey' in early.ai, false);
  assert.equal('password' in early.sync, false);

  // Asked while the keyring is stopped: the model list and the connection test wait for the key,
  // the dialog draws at once.
  await app.run(`window.__models = null;
    window.__test = null;
    window.api.aiModels({ baseUrl: arguments[0] }).then((v) => { window.__models = v; }, (e) => { window.__models = { error: String(e) }; });
    testAI().then((v) => { window.__test = v; });
    runCommand('preferences', 'ai');`, [server.url('/openai/v1')]);
  await app.waitFor('return !!document.querySelector(\'.prefs-modal [data-k="ai.apiKey"]\')');
  assert.equal(await app.run('return document.querySelector(\'.prefs-modal [data-k="ai.apiKey"]\').value'), '');
  assert.equal(value(await app.invoke('platform_info')).platform, 'linux');
  // A secret set meanwhile is answered at once and kept over the keyring's late answer.
  const during = value(await app.invoke('set_settings', { patch: { sync: { secretKey: 'sk-set-while-stopped' } } }));
  assert.equal(during.secretsLoading, true);
  assert.equal(server.requests.length, 0);

  process.kill(keyring.pid, 'SIGCONT');
  const models = await app.waitFor('return window.__models');
  assert.deepEqual(models, { models: ['a', 'a', 'b'] });
  const asked = server.requests.find((r) => r.url.includes('/models'));
  assert.equal(asked.headers.authorization, 'Bearer sk-late-e2e');
  await app.waitFor('return window.__test');
  const chat = server.requests.find((r) => r.url.includes('/chat/completions'));
  assert.equal(chat.headers.authorization, 'Bearer sk-late-e2e');
  await app.waitFor('return document.querySelector(\'.prefs-modal [data-k="ai.apiKey"]\').value === "sk-late-e2e"');

  const loaded = value(await app.invoke('get_settings'));
  assert.equal('secretsLoading' in loaded, false);
  assert.equal(loaded.ai.apiKey, 'sk-late-e2e');
  assert.equal(loaded.sync.password, 'pw-late-e2e');
  assert.equal(loaded.sync.secretKey, 'sk-set-while-stopped');
});
