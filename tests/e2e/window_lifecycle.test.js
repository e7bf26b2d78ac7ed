'use strict';
// The main window's life with a real window manager: shown by the page or the fallback,
// the close request left to the page, geometry kept across runs, and a second launch
// handing its documents to the running window.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launch, BINARY, startWindowManager, minimizeWindow, focusWindow } = require('./harness');
const { editorPid, started, until: untilMet } = require('./editor_support');

const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// How long the process has run, from the kernel's own record of its start.
function processAgeMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const start = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return uptime * 1000 - (start / TICKS) * 1000;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function x11(app, cmd, args) {
  return execFileSync(cmd, args, { env: app.env, encoding: 'utf8' }).trim();
}

async function windowIs(app, query) {
  const r = await app.invoke('plugin:window|' + query, { label: 'main' });
  assert.ok(r.ok, JSON.stringify(r));
  return r.value;
}

function mainWindowId(app) {
  return x11(app, 'xdotool', ['search', '--onlyvisible', '--classname', 'penlume']).split('\n')[0];
}

const until = (what, check, ms = 10000) => untilMet(what, check, ms);

// The page records the events it is sent, beside its own handlers.
async function recordEvents(app, names) {
  await app.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__seen = {};
     Promise.all(arguments[0].map((name) => {
       window.__seen[name] = [];
       return window.__PENLUME__.listen(name, (e) => window.__seen[name].push(e.payload));
     })).then(() => done());`,
    [names]
  );
}
const seen = (app, name) => app.run('return window.__seen[arguments[0]]', [name]);

function exitOf(proc) {
  return new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
}

test('the window stays hidden until the page has its first document on screen', async () => {
  const app = await launch();
  try {
    // The page sets the title as it loads its first tab, just before it calls app_ready;
    // until then only the fallback, 3 s into the process's life, may show the window.
    const pid = editorPid(app);
    const samples = [];
    await until('the window to show', async () => {
      const visible = await windowIs(app, 'is_visible');
      const title = await windowIs(app, 'title');
      const sample = { age: processAgeMs(pid), visible, title };
      samples.push(sample);
      return sample.visible;
    });
    for (const s of samples) {
      if (s.visible) assert.ok(s.title !== 'Penlume' || s.age >= 2900, JSON.stringify(s));
    }
    assert.equal(await windowIs(app, 'is_decorated'), false);
  } finally {
    await app.close();
  }
});

test('a close request reaches the page and the window stays open', async () => {
  const app = await launch();
  try {
    await startWindowManager(app);
    await until('the window to show', () => windowIs(app, 'is_visible'));
    // The window can show before the editor exists.
    await started(app);
    await recordEvents(app, ['request-close']);
    // An unsaved edit makes the page ask before it closes, so the close stays pending. Alt+F4 is
    // the window manager's: it acts only once the manager has taken the window over.
    await focusWindow(app);
    await app.run('document.querySelector(".vditor-ir .vditor-reset").focus()');
    await app.keys(['x']);
    x11(app, 'xdotool', ['key', 'alt+F4']);
    const got = await until('request-close', () => seen(app, 'request-close').then((s) => s.length && s));
    assert.deepEqual(got, [[]]);
    await sleep(500);
    assert.equal(await windowIs(app, 'is_visible'), true);
  } finally {
    await app.close();
  }
});

test('size, position and maximised survive a restart', async () => {
  const first = await launch();
  const runs = [first];
  const sameHome = {
    HOME: first.env.HOME,
    XDG_CONFIG_HOME: first.env.XDG_CONFIG_HOME,
    XDG_DATA_HOME: first.env.XDG_DATA_HOME,
  };
  const stateFile = path.join(first.env.XDG_CONFIG_HOME, 'com.havrin.penlume', '.window-state.json');
  const exitApp = async (app) => {
    await app.invoke('exit_app').catch(() => {});
    await until('the state file', () => fs.existsSync(stateFile));
  };
  const geometry = async (app) => ({
    ...(await windowIs(app, 'outer_position')),
    ...(await windowIs(app, 'outer_size')),
  });
  try {
    await startWindowManager(first);
    await until('the window to show', () => windowIs(first, 'is_visible'));
    const wid = mainWindowId(first);
    x11(first, 'xdotool', ['windowsize', '--sync', wid, '900', '600']);
    x11(first, 'xdotool', ['windowmove', '--sync', wid, '150', '120']);
    const want = { x: 150, y: 120, width: 900, height: 600 };
    const same = (a, b) => ['x', 'y', 'width', 'height'].every((k) => a[k] === b[k]);
    await until('the move', async () => same(await geometry(first), want));
    await sleep(300);  // the tracker takes the geometry once the window has settled
    await exitApp(first);

    const second = await launch({ env: sameHome });
    runs.push(second);
    await startWindowManager(second);
    await until('the window to show', () => windowIs(second, 'is_visible'));
    assert.deepEqual(await geometry(second), want);
    assert.equal(await windowIs(second, 'is_maximized'), false);
    await second.invoke('plugin:window|internal_toggle_maximize', { label: 'main' });
    await until('maximised', () => windowIs(second, 'is_maximized'));
    await sleep(300);
    fs.rmSync(stateFile);
    await exitApp(second);

    const third = await launch({ env: sameHome });
    runs.push(third);
    await startWindowManager(third);
    await until('the window to show', () => windowIs(third, 'is_visible'));
    await until('maximised again', () => windowIs(third, 'is_maximized'));
    await third.invoke('plugin:window|internal_toggle_maximize', { label: 'main' });
    await until('unmaximised', async () => !(await windowIs(third, 'is_maximized')));
    // Leaving the maximised state gives back the size it had before, not the screen's.
    await until('the normal size', async () => (await windowIs(third, 'outer_size')).width === 900);
  } finally {
    for (const app of runs.reverse()) await app.close();
  }
});

test('a saved place on a monitor that is gone falls back to the configured size, centred', async () => {
  const app0 = await launch({
    files: {
      'home/.config/com.havrin.penlume/.window-state.json': JSON.stringify({
        main: { x: 3000, y: 200, width: 700, height: 500, maximized: false, fullscreen: false, decorated: false },
      }),
    },
  });
  try {
    await until('the window to show', () => windowIs(app0, 'is_visible'));
    const pos = await windowIs(app0, 'outer_position');
    const size = await windowIs(app0, 'outer_size');
    assert.deepEqual(size, { width: 1200, height: 800 });
    assert.deepEqual(pos, { x: 100, y: 50 });  // centred on the 1400 by 900 screen
  } finally {
    await app0.close();
  }
});

test('a second launch brings the window forward, hands over one document and exits 0', async () => {
  const app = await launch({ files: { 'docs/one.md': '# one\n' } });
  try {
    await startWindowManager(app);
    await until('the window to show', () => windowIs(app, 'is_visible'));
    await recordEvents(app, ['open-file']);
    await minimizeWindow(app);

    // Relative names belong to the second launch's folder, not the running instance's.
    const second = spawn(BINARY, ['one.md', 'missing.md', '--flag'], { env: app.env, cwd: app.path('docs'), stdio: 'ignore' });
    assert.deepEqual(await exitOf(second), { code: 0, signal: null });

    const got = await until('open-file', () => seen(app, 'open-file').then((s) => s.length && s));
    await sleep(300);
    assert.equal((await seen(app, 'open-file')).length, 1);
    assert.equal(got[0].length, 1);
    assert.equal(got[0][0].path, app.path('docs/one.md'));
    assert.equal(got[0][0].content, '# one\n');
    await until('restored', async () => !(await windowIs(app, 'is_minimized')) && (await windowIs(app, 'is_visible')));
  } finally {
    await app.close();
  }
});

test('a document handed over while the page is loading still opens once it has loaded', async () => {
  const app = await launch({ files: { 'docs/late.md': '# late\n' } });
  try {
    // The driver answers as soon as the window exists; the page is still loading its scripts.
    const second = spawn(BINARY, ['late.md'], { env: app.env, cwd: app.path('docs'), stdio: 'ignore' });
    assert.deepEqual(await exitOf(second), { code: 0, signal: null });
    await app.waitFor('return typeof tabs !== "undefined" && tabs.some((t) => t.filePath === arguments[0])', {
      timeout: 20000,
      args: [app.path('docs/late.md')],
    });
  } finally {
    await app.close();
  }
});

test('keys pressed the moment the window shows, before the editor and the features\' scripts are in, all act once they are', async () => {
  const app = await launch({
    settings: {
      recent: ['x'],
      ai: { provider: 'custom', baseUrl: 'http://127.0.0.1:9/v1', model: 'm-e2e', temperature: 0, prompts: [] },
    },
    files: { 'docs/doc.md': '# doc\n' },
    args: ['docs/doc.md'],
  });
  try {
    await until('the window to show', () => {
      try {
        return !!mainWindowId(app);
      } catch {
        return false;
      }
    });
    // The start-up keeps keys from before it puts in the tabs, which is before the window shows.
    await app.waitFor('return typeof tabs !== "undefined" && tabs.length > 0');
    // Through the display, as a user's keys come: text, then the AI assistant's shortcut, whose
    // script loads only after the window is on screen.
    x11(app, 'xdotool', ['type', '--delay', '20', 'ab']);
    x11(app, 'xdotool', ['key', 'ctrl+shift+a']);
    await started(app);
    await app.waitFor('return !document.getElementById("ai-panel").hidden');
    assert.equal(await app.run('return vditor.getValue().split("ab").length'), 2, 'typed once, into the document');
  } finally {
    await app.close();
  }
});
