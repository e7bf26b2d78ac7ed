'use strict';
// Themes, font size and writing goals in the real window: the desktop's dark mode from a
// stand-in portal on the test's own bus, Ctrl+wheel through the X server, a user font that
// fontconfig resolves, and the goal ring with its one notice.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync, execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launch, Keys, BINARY } = require('./harness');
const { started, typeText, waitToast } = require('./editor_support');

const PORTAL = path.join(path.dirname(BINARY), 'penlume-portal-settings');

const stored = (app) => JSON.parse(fs.readFileSync(path.join(app.dataDir, 'settings.json'), 'utf8'));

async function waitStored(app, check) {
  const end = Date.now() + 30000;
  while (!check(stored(app))) {
    if (Date.now() > end) throw new Error('settings.json never held the change: ' + JSON.stringify(stored(app)));
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Starts the stand-in portal answering `scheme`; resolves once it owns the portal's name.
function startPortal(app, scheme) {
  const proc = spawn(PORTAL, [String(scheme)], { env: app.env, stdio: ['pipe', 'pipe', 'inherit'] });
  app.procs.push(proc);
  const lines = [];
  const waiting = [];
  proc.stdout.setEncoding('utf8');
  proc.stdout.on('data', (d) => {
    lines.push(...d.split('\n').filter(Boolean));
    for (const w of waiting.splice(0)) w();
  });
  const next = (word, seen) => new Promise((resolve, reject) => {
    const check = () => {
      if (lines.filter((l) => l === word).length > seen) resolve();
      else if (proc.exitCode !== null) reject(new Error('the portal stand-in ended'));
      else waiting.push(check);
    };
    proc.once('exit', check);
    check();
  });
  const portal = {
    async set(value) {
      const seen = lines.filter((l) => l === 'changed').length;
      proc.stdin.write(value + '\n');
      await next('changed', seen);
    },
  };
  return next('ready', 0).then(() => portal);
}

const themeState = (app) => app.run(`return { theme: [...document.body.classList].filter((c) => c.startsWith('theme-')),
  dark: document.body.classList.contains('dark'), kitDark: vditor.vditor.element.classList.contains('vditor--dark'),
  setting: state.settings.theme, text: getComputedStyle(editorEl()).backgroundColor };`);

test('theme "auto" follows the desktop portal: dark before the page loads, light when it flips', async () => {
  let portal = null;
  const app = await launch({
    settings: { theme: 'auto' },
    beforeStart: async (a) => {
      portal = await startPortal(a, 1);
    },
  });
  try {
    await started(app);
    assert.deepEqual(await themeState(app), { theme: ['theme-night'], dark: true, kitDark: true, setting: 'auto', text: 'rgb(32, 34, 38)' });
    await portal.set(2);
    await app.waitFor('return document.body.classList.contains("theme-github")');
    assert.deepEqual(await themeState(app), { theme: ['theme-github'], dark: false, kitDark: false, setting: 'auto', text: 'rgb(255, 255, 255)' });
    // The kit's light content sheet came in anew; the user's CSS still follows every sheet.
    await app.waitFor('return !!document.querySelector("#vditorContentTheme[href$=\'/light.css\']")');
    assert.equal(await app.run('return document.head.lastElementChild.id'), 'custom-css');
    assert.equal(stored(app).theme, 'auto');
  } finally {
    await app.close();
  }
});

// How light the window is, 0 black to 1 white, as the X server shows it; null while it is not mapped.
function windowLightness(app) {
  return new Promise((resolve) => {
    execFile('xdotool', ['search', '--onlyvisible', '--classname', 'penlume'], { env: app.env }, (err, out) => {
      const wid = !err && out.trim().split('\n')[0];
      if (!wid) return resolve(null);
      execFile('import', ['-window', wid, '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:'], { env: app.env },
        (e, mean) => resolve(e ? null : Number(mean)));
    });
  });
}

test('a dark start shows no light frame: the window is dark from the moment it maps', async () => {
  const starts = [
    { name: 'dracula', settings: { theme: 'dracula' } },
    { name: 'auto on a dark desktop', settings: { theme: 'auto' }, portal: 1 },
  ];
  for (const c of starts) {
    const frames = [];
    let watching = true;
    let app = null;
    try {
      app = await launch({
        settings: c.settings,
        beforeStart: async (a) => {
          if (c.portal) await startPortal(a, c.portal);
          (async () => {
            while (watching) {
              const l = await windowLightness(a);
              if (l !== null) frames.push(l);
              // Between looks the display is left to the program starting on it.
              else await new Promise((r) => setTimeout(r, 25));
            }
          })();
        },
      });
      await started(app);
      watching = false;
      await app.waitFor('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
      frames.push(await windowLightness(app));
      assert.ok(frames.every((l) => l !== null && l < 0.5), c.name + ': ' + frames.map((l) => l && l.toFixed(2)).join(' '));
    } finally {
      watching = false;
      if (app) await app.close();
    }
  }
});

// The window's X id, for pointer moves relative to it.
function windowId(app) {
  return execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', 'Penlume'], { env: app.env, encoding: 'utf8' })
    .trim().split('\n')[0];
}

function xdo(app, args) {
  execFileSync('xdotool', args, { env: app.env });
}

test('Ctrl+wheel steps the font size without scrolling; a user font changes how wide a line is', async () => {
  const text = Array.from({ length: 120 }, (_, i) => `Line ${i} of a long document with words to measure.`).join('\n\n');
  const app = await launch({ files: { 'long.md': text + '\n' }, args: ['long.md'], settings: { fontSize: 16 } });
  try {
    await started(app);
    await app.waitFor('return editorEl().scrollHeight > editorEl().clientHeight * 2');
    const at = await app.run(`const r = document.getElementById('editor-wrap').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
    xdo(app, ['mousemove', '--window', windowId(app), String(at[0]), String(at[1])]);
    // A plain turn scrolls: the pointer is over the text.
    xdo(app, ['click', '5']);
    await app.waitFor('return editorEl().scrollTop > 0');
    // A wheel turn scrolls smoothly: the place counts once it has held for ten frames.
    const top = await app.runAsync(`const done = arguments[arguments.length - 1];
      let last = -1, still = 0;
      (function look() {
        const now = editorEl().scrollTop;
        still = now === last ? still + 1 : 0;
        last = now;
        if (still >= 10) done(now); else requestAnimationFrame(look);
      })();`);
    const steps = [['4', 17], ['5', 16], ['5', 15]];
    for (const [button, px] of steps) {
      xdo(app, ['keydown', 'ctrl', 'click', button, 'keyup', 'ctrl']);
      await app.waitFor('return state.settings.fontSize === arguments[0]', { args: [px] });
      assert.equal(await app.run('return getComputedStyle(document.documentElement).getPropertyValue("--font-size").trim()'), px + 'px');
    }
    assert.equal(await app.run('return editorEl().scrollTop'), top, 'the turns with Ctrl did not scroll');
    await waitStored(app, (st) => st.fontSize === 15);

    const lineWidth = 'const r = document.createRange(); r.selectNodeContents(editorEl().querySelector("p")); return r.getBoundingClientRect().width;';
    const before = await app.run(lineWidth);
    await app.run(`runCommand('preferences', 'appearance')`);
    await app.type(await app.find('[data-k="fontFamily"]'), 'DejaVu Serif');
    await app.keys([Keys.ENTER]);
    await app.waitFor('return document.body.classList.contains("user-font")');
    const after = await app.run(lineWidth);
    assert.notEqual(Math.round(after), Math.round(before));
    assert.match(await app.run('return getComputedStyle(editorEl().querySelector("p")).fontFamily'), /DejaVu Serif/);
  } finally {
    await app.close();
  }
});

test('a goal of 1000 at 1004 words fills the ring and cheers once; an untitled tab gets the notice only', async () => {
  const app = await launch({ files: { 'goal.md': '写'.repeat(1004) + '\n' }, args: ['goal.md'] });
  try {
    await started(app);
    await app.waitFor('return state.words === 1004');
    await app.run(`window.__cheers = 0;
      new MutationObserver(() => {
        const t = document.querySelector('.toast');
        if (t && t.textContent.startsWith('🎉')) window.__cheers++;
      }).observe(document.body, { childList: true });
      runCommand('set-goal');`);
    await app.waitFor('return !!document.querySelector(".prompt-input")');
    assert.equal(await app.run('return document.querySelector(".prompt-input").value'), '2000');
    await app.run('document.querySelector(".prompt-input").select()');
    await app.type(await app.find('.prompt-input'), '1000');
    await app.keys([Keys.ENTER]);
    await waitToast(app, '🎉 已完成写作目标 1,000 字！');
    const ring = await app.run(`const g = document.getElementById('sb-goal');
      return { hidden: g.hidden, text: g.textContent, done: g.classList.contains('done'), title: g.title };`);
    assert.deepEqual(ring, { hidden: false, text: '100%', done: true, title: '写作目标：1,004 / 1,000 字（点击修改）' });
    await waitStored(app, (st) => st.goals && st.goals[app.path('goal.md')] === 1000);

    // Counted again with the goal still reached: no second notice.
    await typeText(app, '写');
    await app.waitFor('return state.words === 1005');
    assert.equal(await app.run('return window.__cheers'), 1);

    await app.run('runCommand("new"); runCommand("set-goal");');
    await waitToast(app, '先保存文档，再设置写作目标');
    // The new tab's count, which hides the ring, follows its first paint.
    await app.waitFor('return document.getElementById("sb-goal").hidden', { timeout: 10000 });
    assert.equal(await app.run('return !!document.querySelector(".modal-mask")'), false);
  } finally {
    await app.close();
  }
});
