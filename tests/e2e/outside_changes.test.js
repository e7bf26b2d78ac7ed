'use strict';
// Open documents changed or deleted by other programs: silent reloads, the banner's two choices,
// and no autosave over a choice the user has not made. One window with autosave on.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, startWindowManager, minimizeWindow, Keys } = require('./harness');
const { started, typeText, typeAtCaret, waitToast, drafts, sleep } = require('./editor_support');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const RELOADED = '文件已在外部更新，已自动重新载入';
const LONG = Array.from({ length: 150 }, (_, i) => `Paragraph ${i} of the long text.`).join('\n\n') + '\n';
const FILES = {
  'bg.md': 'Background before.\n',
  'long.md': LONG,
  'mine.md': 'Mine before.\n',
  'keep.md': 'Keep before.\n',
  '<b>y&lt;.md': 'Marked before.\n',
  'gone.md': 'Gone before.\n',
  'front.md': 'In front.\n',
};

let app;

const tab = (name) => `tabs.find((t) => tabName(t) === ${JSON.stringify(name)})`;
const show = (name) => app.run(`activateTab(${tab(name)})`);
const onDisk = (name) => (fs.existsSync(app.path(name)) ? app.read(name).toString() : null);

// Other programs' writes: in place, as a shell redirection does, or renamed over, as sed -i does.
function writeInPlace(name, content) {
  execFileSync('sh', ['-c', 'printf "%s" "$1" > "$2"', 'sh', content, app.path(name)]);
}

function renameOver(name, from, to) {
  execFileSync('sed', ['-i', `s/${from}/${to}/`, app.path(name)]);
}

function removeOutside(name) {
  execFileSync('rm', [app.path(name)]);
}

const x11 = (args) => execFileSync('xdotool', args, { env: app.env, encoding: 'utf8' }).trim();

async function versions(name) {
  const file = app.path(name);
  const list = (await app.invoke('history_list', { file })).value;
  const out = [];
  for (const e of list) out.push((await app.invoke('history_read', { file, id: String(e.id) })).value);
  return out;
}

function banner() {
  return app.run(`const b = document.getElementById('ext-banner');
    return b.hidden ? null : { text: b.querySelector('.ext-text').textContent, bold: b.querySelectorAll('b').length,
      buttons: [...b.querySelectorAll('button')].map((x) => x.textContent) }`);
}

async function clickBanner(label) {
  const b = await app.run('return [...document.querySelectorAll("#ext-banner button")].find((x) => x.textContent === arguments[0])', [label]);
  assert.ok(b, 'no button ' + label);
  await app.click(b[ELEMENT]);
}

// Text put into the editor without an input callback: unsaved, with no autosave timer running.
const changeQuietly = (text) => app.run('vditor.setValue(arguments[0])', [text]);

const hasDraftWith = (text) =>
  drafts(app.dataDir).some((n) => {
    try {
      return fs.readFileSync(path.join(app.dataDir, 'drafts', n), 'utf8').includes(text);
    } catch {
      return false; // replaced while read
    }
  });

async function until(what, check) {
  for (let i = 0; i < 300; i++) {
    if (await check()) return;
    await sleep(50);
  }
  assert.fail('timed out: ' + what);
}

before(async () => {
  app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 }, autoSave: true },
    files: FILES,
    args: Object.keys(FILES),
  });
  await startWindowManager(app);
  await started(app);
  // Every notice is recorded, so none can expire unseen on a slow machine.
  await app.run(`window.__notices = [];
    new MutationObserver(() => {
      const t = document.querySelector('.toast');
      if (t && t.firstChild && window.__notices[window.__notices.length - 1] !== t.firstChild.textContent) window.__notices.push(t.firstChild.textContent);
    }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
  // The set the page's session save asks for, asked here too, so the watches are in place now.
  const watched = await app.invoke('watch_files', { files: Object.keys(FILES).map((n) => app.path(n)) });
  assert.deepEqual(watched, { ok: true, value: null });
});
after(async () => {
  if (app) await app.close();
});

test('a clean background tab takes the new text silently; shown, it is not unsaved', async () => {
  await show('front.md');
  writeInPlace('bg.md', 'Background after.\n');
  await app.waitFor(`return ${tab('bg.md')}.content === "Background after.\\n"`);
  assert.deepEqual(await app.run(`return [window.__notices.length, ${tab('bg.md')}.dirty,
    document.querySelectorAll('#tabbar .tab.warn').length]`), [0, false, 0]);
  await show('bg.md');
  assert.deepEqual(await app.run('return [vditor.getValue(), activeTab.dirty]'), ['Background after.\n', false]);
  assert.equal(await banner(), null);
});

test('a clean active tab reloads with the notice and keeps its scroll position', async () => {
  await show('long.md');
  await app.run('editorEl().scrollTop = 900');
  renameOver('long.md', 'Paragraph 149 of', 'Paragraph 149, renamed over, of');
  await waitToast(app, RELOADED);
  const after = await app.run('return [vditor.getValue().includes("Paragraph 149, renamed over, of"), editorEl().scrollTop, activeTab.dirty]');
  assert.deepEqual(after, [true, 900, false]);
});

test('unsaved text meets an outside change: banner, no autosave while typing, the outside version loaded', async () => {
  await show('mine.md');
  await changeQuietly('Mine, typed.\n');
  writeInPlace('mine.md', 'Theirs.\n');
  await app.waitFor('return !document.getElementById("ext-banner").hidden');
  assert.deepEqual(await banner(), {
    text: '“mine.md” 已被其他程序修改，而你这里还有未保存的内容。',
    bold: 0,
    buttons: ['载入外部版本', '保留我的修改'],
  });
  assert.equal(await app.run('return document.querySelector("#tabbar .tab.active").classList.contains("warn")'), true);
  await app.screenshot('outside-banner');

  // Three seconds of typing start the autosave timer many times over.
  await typeText(app, ' more');
  for (const start = Date.now(); Date.now() - start < 3000;) await typeAtCaret(app, 'x');
  await typeAtCaret(app, ' END');
  // The draft comes 2 s after the last key, later than an autosave would have written.
  await until('draft', () => hasDraftWith('END'));
  assert.equal(onDisk('mine.md'), 'Theirs.\n');

  await clickBanner('载入外部版本');
  await waitToast(app, '已载入外部版本（你之前的内容可在“历史版本”里找回）');
  assert.deepEqual(await app.run('return [vditor.getValue(), activeTab.dirty, activeTab.external]'), ['Theirs.\n', false, null]);
  assert.equal(await banner(), null);
  const kept = await versions('mine.md');
  assert.ok(kept.includes('Mine, typed.\n'), JSON.stringify(kept));
  assert.ok(kept.some((v) => v.includes('END')), JSON.stringify(kept));
});

test('"保留我的修改" then Ctrl+S writes the user\'s text and keeps the outside one as a version', async () => {
  await show('keep.md');
  await changeQuietly('Keep, mine.\n');
  writeInPlace('keep.md', 'Keep, theirs.\n');
  await app.waitFor('return !document.getElementById("ext-banner").hidden');
  await clickBanner('保留我的修改');
  assert.deepEqual(await app.run('return [activeTab.dirty, activeTab.forceDirty, activeTab.external]'), [true, true, null]);
  assert.equal(await banner(), null);
  await app.keys([Keys.CTRL, 's']);
  await app.waitFor('return !activeTab.dirty');
  assert.equal(onDisk('keep.md'), 'Keep, mine.\n');
  assert.ok((await versions('keep.md')).includes('Keep, theirs.\n'));
});

test('a pending change met in the background shows its banner when the tab is shown; Ctrl+S keeps the outside text as a version', async () => {
  await show('<b>y&lt;.md');
  await changeQuietly('Marked, mine.\n');
  await show('front.md');
  writeInPlace('<b>y&lt;.md', 'Marked, theirs.\n');
  await app.waitFor(`return !!${tab('<b>y&lt;.md')}.external`);
  assert.equal(await banner(), null);
  assert.equal(await app.run('return document.querySelectorAll("#tabbar .tab.warn").length'), 1);
  await show('<b>y&lt;.md');
  const shown = await banner();
  assert.deepEqual([shown.text, shown.bold], ['“<b>y&lt;.md” 已被其他程序修改，而你这里还有未保存的内容。', 0]);
  await app.keys([Keys.CTRL, 's']);
  await app.waitFor('return !activeTab.dirty && document.getElementById("ext-banner").hidden');
  assert.equal(onDisk('<b>y&lt;.md'), 'Marked, mine.\n');
  assert.ok((await versions('<b>y&lt;.md')).includes('Marked, theirs.\n'));
});

test('a deleted file: red tab, no autosave nor focus-loss save re-creates it, Ctrl+S does', async () => {
  await show('gone.md');
  removeOutside('gone.md');
  await app.waitFor('return !document.getElementById("ext-banner").hidden');
  assert.deepEqual(await banner(), { text: '文件已在外部被删除或移动。保存（Ctrl+S）会重新创建它。', bold: 0, buttons: ['知道了'] });
  const red = await app.run(`const t = document.querySelector('#tabbar .tab.active');
    return [t.className, getComputedStyle(t.querySelector('.tab-name')).color, activeTab.dirty]`);
  assert.deepEqual([red[0], red[2]], ['tab active dirty warn', true]);
  assert.match(red[1], /rgb\(2[0-9]{2}, [0-9]{2}, [0-9]{2}\)/);
  await app.screenshot('outside-deleted');

  await typeText(app, ' typed after');
  await until('draft', () => hasDraftWith('typed after'));
  assert.equal(onDisk('gone.md'), null);
  const wid = x11(['search', '--onlyvisible', '--classname', 'penlume']).split('\n')[0];
  await minimizeWindow(app);
  await app.waitFor('return !document.hasFocus()');
  // Commands are served in order: an answer now comes after any save the focus loss started.
  await app.invoke('platform_info');
  assert.equal(onDisk('gone.md'), null);
  x11(['windowactivate', '--sync', wid]);
  await app.waitFor('return document.hasFocus()');

  await clickBanner('知道了');
  assert.deepEqual(await app.run('return [activeTab.deleted, activeTab.dirty]'), [false, true]);
  await app.keys([Keys.CTRL, 's']);
  await app.waitFor('return !activeTab.dirty');
  assert.equal(onDisk('gone.md'), await app.run('return activeTab.saved'));
  assert.match(onDisk('gone.md'), /typed after/);
});
