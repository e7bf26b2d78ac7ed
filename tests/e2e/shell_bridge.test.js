'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('./harness');

let app;
before(async () => {
  app = await launch();
});
after(async () => {
  if (app) await app.close();
});

test('the page comes from the embedded table and reaches the commands', async () => {
  await app.waitFor('return document.readyState === "complete"');
  assert.equal(await app.run('return location.href'), 'penlume://app/renderer/index.html');
  const info = await app.invoke('platform_info');
  assert.deepEqual(Object.keys(info.value).sort(), ['hostname', 'platform', 'titlebarHeight']);
  assert.equal(info.value.platform, 'linux');
  assert.equal(info.value.titlebarHeight, 36);
});

test('unknown commands, bad arguments and ungranted built-ins are refused with their texts', async () => {
  const cases = [
    ['no_such_command', {}, 'Command no_such_command not found'],
    ['Platform_Info', {}, 'Command Platform_Info not found'],
    ['open_path', { path: 5 }, 'invalid args `path` for command `open_path`: invalid type: integer `5`, expected a string'],
    ['open_path', {}, 'invalid args `path` for command `open_path`: command open_path missing required key path'],
    ['plugin:window|set_size', {}, 'plugin:window|set_size not allowed. Command not found in the permissions of window "main"'],
    ['plugin:opener|open_url', { url: 'https://example.org' }, 'plugin:opener|open_url not allowed. Command not found in the permissions of window "main"'],
  ];
  for (const [cmd, args, error] of cases) {
    const r = await app.invoke(cmd, args);
    assert.deepEqual(r, { ok: false, error }, cmd);
  }
});

test('granted built-ins answer, and those with no meaning here say so', async () => {
  assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '2.3.0' });
  assert.deepEqual(await app.invoke('plugin:window|is_fullscreen', { label: 'main' }), { ok: true, value: false });
  assert.deepEqual(await app.invoke('plugin:tray|new', {}), { ok: false, error: 'plugin:tray|new is not available on Linux' });
});

test('a navigation away from the page is refused', async () => {
  const before = await app.run('return location.href');
  await app.run('location.href = "https://127.0.0.1:9/elsewhere"');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await app.run('return location.href'), before);
});
