'use strict';
// Attacks on the shell itself: frames calling commands, bodies and stored files nested without
// end, a FIFO where a file belongs, NULs in names, and a local client that trickles its bytes.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { launch, BINARY } = require('./harness');
const { started } = require('./editor_support');

const deep = (n) => '['.repeat(n) + ']'.repeat(n);

// Sends `body` as the JSON text of a command's arguments, as the shell's library sends it.
function invokeRaw(app, cmd, body) {
  return app.runAsync(
    `const done = arguments[arguments.length - 1];
     const stringify = JSON.stringify;
     JSON.stringify = () => arguments[1];
     let call;
     try { call = window.__PENLUME__.invoke(arguments[0], {}); } finally { JSON.stringify = stringify; }
     call.then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    [cmd, body]
  );
}

test('commands answer the main frame only, and what it sends is read whole and in order', async () => {
  const app = await launch();
  try {
    await app.waitFor('return document.readyState === "complete"');
    // Frames the page makes share its origin; only the main frame's library holds the key.
    const statuses = await app.runAsync(
      `const done = arguments[arguments.length - 1];
       const call = (win) => win.fetch('ipc://localhost/platform_info',
           { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
         .then((r) => r.status, (e) => String(e));
       const frame = (set) => new Promise((resolve) => {
         const f = document.createElement('iframe');
         f.onload = () => resolve(f.contentWindow);
         set(f);
         document.body.appendChild(f);
       });
       (async () => {
         const srcdoc = await frame((f) => (f.srcdoc = '<p>frame</p>'));
         const blob = await frame((f) => (f.src = URL.createObjectURL(new Blob(['<p>frame</p>'], { type: 'text/html' }))));
         done({ srcdoc: await call(srcdoc), blob: await call(blob), main: await call(window) });
       })();`
    );
    assert.deepEqual(statuses, { srcdoc: 403, blob: 403, main: 403 });
    assert.equal((await app.invoke('platform_info')).value.platform, 'linux');

    // Bodies nested past the limit are refused; the next command is still answered.
    const bodies = [
      ['draft_save', `{"list":${deep(100000)}}`],
      ['plugin:event|emit', `{"event":"x","payload":${deep(100000)}}`],
      ['save_session', `{"session":${deep(100000)}}`],
      ['set_settings', `{"patch":{"a":${deep(100000)}}}`],
    ];
    for (const [cmd, body] of bodies) {
      const r = await invokeRaw(app, cmd, body);
      assert.equal(r.ok, false, cmd);
      assert.match(r.error, new RegExp('^invalid args for command `' + cmd.replace('|', '\\|') + '`: .*nesting deeper than 512 levels'));
      assert.equal((await app.invoke('platform_info')).ok, true, 'answered after ' + cmd);
    }

    // A NUL in a name is shown, not cut.
    assert.deepEqual(await app.invoke('no\u0000such'), { ok: false, error: 'Command no\\0such not found' });
    assert.deepEqual(await app.invoke('plugin:window|is_visible\u0000x'), {
      ok: false,
      error: 'plugin:window|is_visible\\0x not allowed. Command not found in the permissions of window "main"',
    });

    // A large body still being read holds back the calls sent after it.
    const last = await app.runAsync(
      `const done = arguments[arguments.length - 1];
       const big = window.__PENLUME__.invoke('set_settings', { patch: { order: 'x'.repeat(8 << 20) } });
       const small = window.__PENLUME__.invoke('set_settings', { patch: { order: 'small' } });
       Promise.all([big, small])
         .then(() => window.__PENLUME__.invoke('get_settings'))
         .then((view) => done(view.order), (e) => done(String(e)));`
    );
    assert.equal(last, 'small');
  } finally {
    await app.close();
  }
});

test('a settings file nested a million deep starts with the defaults and is kept aside at the first save', async () => {
  const bytes = `{"theme":"night","x":${deep(1000000)}}`;
  const app = await launch({ settings: null, files: { 'home/.config/Penlume/settings.json': bytes } });
  try {
    await started(app);
    assert.equal((await app.invoke('get_settings')).value.theme, 'github');
    assert.equal((await app.invoke('set_settings', { patch: { fontSize: 20 } })).ok, true);
    assert.ok(fs.readFileSync(path.join(app.dataDir, 'settings.json.bad'), 'utf8') === bytes);
    assert.equal(JSON.parse(fs.readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8')).fontSize, 20);
  } finally {
    await app.close();
  }
});

test('a FIFO in place of the window-state file does not hold the start', async () => {
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-fifo-'));
  fs.mkdirSync(path.join(config, 'com.havrin.penlume'));
  // Nothing ever writes into it: a blocking open would wait for ever.
  execFileSync('mkfifo', [path.join(config, 'com.havrin.penlume', '.window-state.json')]);
  const app = await launch({ env: { XDG_CONFIG_HOME: config } });
  try {
    await started(app);
    assert.equal((await app.invoke('platform_info')).ok, true);
  } finally {
    await app.close();
    fs.rmSync(config, { recursive: true, force: true });
  }
});

test('a local client trickling its bytes does not hold up a real second launch', async () => {
  const app = await launch({ files: { 'docs/real.md': '# real\n', 'docs/prompt.md': '# prompt\n' } });
  const sock = path.join(app.env.XDG_RUNTIME_DIR, 'com.havrin.penlume.sock');
  let trickle, slow;
  try {
    await started(app);
    slow = net.createConnection(sock);
    await new Promise((resolve, reject) => slow.once('connect', resolve).once('error', reject));
    let closed = false;
    slow.on('close', () => (closed = true));
    slow.on('error', () => {});
    slow.write('{');
    trickle = setInterval(() => slow.write(' '), 1500);

    // A launch message sent at once, as a second launch sends it, is taken while the slow client
    // still holds its place: a process start on a busy machine could outlast that client's deadline.
    const prompt = net.createConnection(sock, () => {
      prompt.end(JSON.stringify({ args: ['penlume', 'prompt.md'], cwd: app.path('docs') }));
    });
    prompt.on('error', () => {});
    // The running instance answers one byte once it has taken the message.
    const closedAtAnswer = await new Promise((resolve) => prompt.once('data', () => resolve(closed)));
    assert.equal(closedAtAnswer, false, 'the hand-over came while the slow client was still connected');
    await app.waitFor('return typeof tabs !== "undefined" && tabs.some((t) => t.filePath === arguments[0])', {
      timeout: 20000,
      args: [app.path('docs/prompt.md')],
    });
    prompt.destroy();

    // And a real second process hands over.
    const second = spawn(BINARY, ['real.md'], { env: app.env, cwd: app.path('docs'), stdio: 'ignore' });
    const exited = new Promise((resolve) => second.on('exit', (code) => resolve(code)));
    await app.waitFor('return typeof tabs !== "undefined" && tabs.some((t) => t.filePath === arguments[0])', {
      timeout: 20000,
      args: [app.path('docs/real.md')],
    });
    assert.equal(await exited, 0);
  } finally {
    clearInterval(trickle);
    if (slow) slow.destroy();
    await app.close();
  }
});
