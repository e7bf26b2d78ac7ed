'use strict';
// The AI stream and the update check as the page sees them, against loopback servers.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./harness');
const { startAiServer } = require('../support/ai_server');

const running = [];
after(async () => {
  for (const r of running) await r.close();
});

async function start(opts) {
  const app = await launch(opts);
  running.push(app);
  return app;
}

// Every AI event the page's listeners get, in arrival order, as [name, ...args].
const LISTEN = `
  window.__aiEvents = [];
  for (const name of ['ai-chunk', 'ai-done', 'ai-error']) {
    window.api.on(name, (...args) => window.__aiEvents.push([name, ...args]));
  }
  return true;`;

const eventsOf = (app, id) => app.run('return window.__aiEvents.filter((e) => e[1] === arguments[0])', [id]);

const ask = (app, req) =>
  app.runAsync(
    `const done = arguments[arguments.length - 1];
     window.api.aiChat(arguments[0]).then(() => done('ok'), (e) => done(String(e)));`,
    [{ model: 'm', messages: [{ role: 'user', content: '你好' }], ...req }]
  );

const endOf = (app, id, timeout = 20000) =>
  app.waitFor("return window.__aiEvents.some((e) => e[1] === arguments[0] && e[0] !== 'ai-chunk')", { args: [id], timeout });

test('a streamed answer reaches the page piece by piece and a stop ends it at once', async () => {
  const server = await startAiServer();
  running.push(server);
  const app = await start({});
  await app.waitFor('return !!(window.api && window.api.aiChat)');
  await app.run(LISTEN);

  assert.equal(await ask(app, { id: 'sse', baseUrl: server.url('/sse/v1') }), 'ok');
  await endOf(app, 'sse');
  assert.deepEqual(await eventsOf(app, 'sse'), [
    ['ai-chunk', 'sse', '你', ''],
    ['ai-chunk', 'sse', '好，世界', ''],
    ['ai-chunk', 'sse', '', '想'],
    ['ai-chunk', 'sse', '', '再想'],
    ['ai-chunk', 'sse', '之后', ''],
    ['ai-done', 'sse'],
  ]);

  assert.equal(await ask(app, { id: 'endless', baseUrl: server.url('/endless/v1') }), 'ok');
  await app.waitFor("return window.__aiEvents.filter((e) => e[1] === 'endless').length >= 3");
  await app.runAsync('const done = arguments[arguments.length - 1]; window.api.aiStop("endless").then(done);');
  // A request started after the stop runs to its end: the stopped one has had every chance to speak.
  assert.equal(await ask(app, { id: 'after', baseUrl: server.url('/ndjson/v1') }), 'ok');
  await endOf(app, 'after');
  const stopped = await eventsOf(app, 'endless');
  assert.deepEqual(stopped.at(-1), ['ai-done', 'endless', true]);
  assert.ok(stopped.slice(0, -1).every((e) => e[0] === 'ai-chunk'));

  // The page's link to the maker's site is the build's, the one the update feed lives under.
  const boot = await app.runAsync(
    'const done = arguments[arguments.length - 1]; fetch("/renderer/boot.js").then((r) => r.text()).then(done);'
  );
  assert.match(boot, /const MAKER_SITE = 'https?:\/\/[^'@]+';/);

  // The harness's default AI address is a closed loopback port.
  const settings = await app.runAsync('const done = arguments[arguments.length - 1]; window.api.getSettings().then(done);');
  assert.equal(await ask(app, { id: 'closed', baseUrl: settings.ai.baseUrl }), 'ok');
  await endOf(app, 'closed');
  assert.deepEqual(await eventsOf(app, 'closed'), [
    ['ai-error', 'closed', '连接被拒绝：接口服务没有启动（本地模型请先运行 Ollama / LM Studio）'],
  ]);
});

// The texts of the notices on screen, one a line.
const TOASTS = "return [...document.querySelectorAll('.toast span')].map((s) => s.textContent).join('\\n')";

async function stop(app) {
  running.splice(running.indexOf(app), 1);
  await app.close();
}

test('a newer version is announced once, about 8 s after start, unless it is the skipped one', async () => {
  const server = await startAiServer();
  running.push(server);
  const env = { PENLUME_UPDATE_FEED: server.url('/feed/9.9.9') };
  const announced = await start({ settings: { checkUpdate: true }, env });
  const shown = await announced.waitFor(`const t = (() => { ${TOASTS} })(); return t.includes('Penlume 9.9.9') && t;`, {
    timeout: 30000,
  });
  assert.ok(Date.now() - announced.startedAt >= 8000);
  assert.deepEqual(shown.split('\n').filter((t) => t.includes('9.9.9')), ['Penlume 9.9.9 已发布：修复了一些问题']);
  const asked = server.requests.filter((r) => r.url.startsWith('/feed/9.9.9?t='));
  assert.equal(asked.length, 1);
  assert.equal(asked[0].headers['cache-control'], 'no-cache');
  await stop(announced);

  const before = server.requests.length;
  const skipped = await start({ settings: { checkUpdate: true, skipVersion: '9.9.9' }, env });
  await waitUntil(() => server.requests.length > before, 30000);
  // The feed has answered; a round trip through the page lets an event that would follow land first.
  await skipped.invoke('platform_info');
  assert.equal((await skipped.run(TOASTS)).includes('9.9.9'), false);
});

async function waitUntil(check, timeout) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 50));
  }
}
