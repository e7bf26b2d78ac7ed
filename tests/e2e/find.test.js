'use strict';
// Find and replace and the outline in the real window: rich-mode matches across formatting,
// stepping with wrap-around, the match limit, group references, undo, a backtracking pattern that
// must not freeze the page, and a 5 MB source document whose targets land on screen.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, Keys } = require('./harness');
const { started, typeAtCaret, waitToast } = require('./editor_support');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
let app;

before(async () => {
  app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 }, sidebar: true } });
  await started(app);
});

after(() => app && app.close());

// A fresh untitled tab holding the text, in the mode the editor is in.
async function showDoc(md) {
  await app.run('newTab(arguments[0])', [md]);
}

const count = () => app.run('return document.getElementById("find-count").textContent');
const waitCount = (text) => app.waitFor('return document.getElementById("find-count").textContent === arguments[0]', { args: [text] });

const click = (css) => app.clickCss(css);

async function setOption(opt, on) {
  if (await app.run('return findState[arguments[0]]', [opt]) !== on) await click(`.find-opt[data-opt="${opt}"]`);
}

// The bar opened by its key with every option off, the find text typed as a user types it.
async function findText(query, { replace = false } = {}) {
  await app.keys([Keys.CTRL, replace ? 'h' : 'f']);
  await app.waitFor('return !findbar.hidden && document.activeElement === findInput');
  for (const opt of ['caseSensitive', 'wholeWord', 'regex']) await setOption(opt, false);
  await app.run('findInput.value = ""; findInput.dispatchEvent(new Event("input"))');
  await typeAtCaret(app, query);
}

async function closeBar() {
  await app.run('document.getElementById("find-close").click()');
  await app.waitFor('return findbar.hidden');
}

test('rich mode: a word with a bold first letter is one match, and Enter and Shift+Enter wrap around', async () => {
  await showDoc('**c**at and cat, then cat again\n');
  await findText('cat');
  await waitCount('1 / 3');
  assert.equal(await app.run('return CSS.highlights.get("find-all").size'), 3);
  assert.equal(await app.run('return [...CSS.highlights.get("find-cur")][0].toString().replace(/\\*/g, "")'), 'cat');

  const steps = [[[Keys.ENTER], '2 / 3'], [[Keys.ENTER], '3 / 3'], [[Keys.ENTER], '1 / 3'], [[Keys.SHIFT, Keys.ENTER], '3 / 3'], [[Keys.SHIFT, Keys.ENTER], '2 / 3']];
  for (const [keys, want] of steps) {
    await app.keys(keys);
    await waitCount(want);
    assert.equal(await app.run('return document.activeElement === findInput'), true, 'the focus stays in the find input');
  }
  // From a caret in the editor: forwards the first match ending after it (the one it stands in too),
  // backwards the last one starting before it.
  const caretAfter = (word) => app.run(`const el = editorEl(); editorEl().focus();
    const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      const at = n.data.indexOf(arguments[0]);
      if (at >= 0) { getSelection().collapse(n, at + arguments[0].length); return true; }
    }
    return false;`, [word]);
  const fromCaret = [['and', false, '2 / 3'], ['and', true, '1 / 3'], ['then ca', false, '3 / 3'], ['again', true, '3 / 3'], ['again', false, '1 / 3']];
  for (const [word, backwards, want] of fromCaret) {
    assert.equal(await caretAfter(word), true);
    await app.run('return findNext(arguments[0])', [backwards]);
    await waitCount(want);
  }
  await closeBar();
  assert.equal(await app.run('return CSS.highlights.has("find-all") || CSS.highlights.has("find-cur")'), false);
});

test('rich mode: more than 5000 hits count 5000', async () => {
  await showDoc('word ' + 'ab '.repeat(6000) + '\n');
  await findText('ab');
  await waitCount('1 / 5000');
  assert.equal(await app.run('return CSS.highlights.get("find-all").size'), 5000);
  await closeBar();
});

test('rich mode: group references expand by one and by all, plain ones stay literal, and one undo restores the text', async () => {
  await showDoc('ab ab ab\n');
  await findText('(a)b', { replace: true });
  await setOption('regex', true);
  await waitCount('共 3 处');
  await app.keys([Keys.ENTER]);
  await waitCount('1 / 3');
  await app.run('replaceInput.focus()');
  await typeAtCaret(app, '$1');
  await click('#replace-one');
  await app.waitFor('return vditor.getValue() === "a ab ab\\n"');
  // The kit records an edit as an undo step after its own delay; a later edit before that joins it.
  const recorded = (text) => app.waitFor('return vditor.vditor.undo.ir.lastText.replace(/<wbr>/g, "").includes(arguments[0])', { args: [text] });
  await recorded('a ab ab');
  await click('#replace-all');
  await app.waitFor('return vditor.getValue() === "a a a\\n"');
  await waitToast(app, '已替换 2 处（Ctrl+Z 可撤销）');

  await recorded('a a a');
  await app.run('editorEl().focus()');
  await app.keys([Keys.CTRL, 'z']);
  await app.waitFor('return vditor.getValue() === "a ab ab\\n"');

  await setOption('regex', false);
  await app.run('findInput.value = "ab"; findInput.dispatchEvent(new Event("input"))');
  await waitCount('1 / 2');
  await click('#replace-all');
  await app.waitFor('return vditor.getValue() === "a $1 $1\\n"');
  await closeBar();
});

test('a backtracking pattern is ended within 3 s: "正则有误", nothing painted, and the next pattern works', async () => {
  await showDoc('a'.repeat(40) + 'b\n');
  await findText('(a+)+$');
  await waitCount('无结果');
  const asked = await app.run('return performance.now()');
  await setOption('regex', true);
  await app.waitFor('return document.getElementById("find-count").textContent === "正则有误"', { timeout: 10000 });
  const took = (await app.run('return performance.now()')) - asked;
  assert.ok(took < 3000, `answered after ${Math.round(took)} ms`);
  assert.equal(await app.run('return findbar.classList.contains("bad-re") && !CSS.highlights.has("find-all")'), true);

  // A pattern typed over a runaway one is answered at once, not behind it.
  await app.run(`findInput.value = "(a+)+$"; findInput.dispatchEvent(new Event("input"));
    findInput.value = "a+b"; findInput.dispatchEvent(new Event("input"));`);
  await waitCount('1 / 1');
  assert.equal(await app.run('return findbar.classList.contains("bad-re")'), false);
  await setOption('regex', false);
  await closeBar();
});

test('an input method composing in the find input moves nothing; its end searches', async () => {
  await showDoc('one 汉字 two 汉字\n');
  await findText('two');
  await waitCount('1 / 1');
  const before = await app.run('return getSelection().toString()');
  await app.run(`findInput.dispatchEvent(new CompositionEvent('compositionstart'));
    findInput.value = '汉字';
    findInput.dispatchEvent(new InputEvent('input', { isComposing: true }));`);
  // A refresh an earlier edit queued, landing mid-composition, searches nothing either.
  await app.run('return refreshFind()');
  assert.equal(await count(), '1 / 1', 'no search while composing');
  assert.equal(await app.run('return document.activeElement === findInput && getSelection().toString()'), before);
  await app.run('findInput.dispatchEvent(new CompositionEvent("compositionend"))');
  await waitCount('1 / 2');
  assert.equal(await app.run('return document.activeElement === findInput'), true);
  await closeBar();
});

test('the bar by keys: no match clears the highlights, Tab reaches 替换为, Esc on a button closes, a typed pattern selects behind a queued refresh', async () => {
  await showDoc('cat and cat\n');
  await findText('cat', { replace: true });
  await waitCount('1 / 2');
  await typeAtCaret(app, 'x');
  await waitCount('无结果');
  assert.equal(await app.run('return CSS.highlights.has("find-all") || CSS.highlights.has("find-cur")'), false);

  const focused = () => app.run('const a = document.activeElement; return a.id || a.dataset.opt');
  for (const [keys, want] of [[[Keys.TAB], 'replace-input'], [[Keys.TAB], 'replace-one'], [[Keys.SHIFT, Keys.TAB], 'replace-input'], [[Keys.SHIFT, Keys.TAB], 'find-input'], [[Keys.SHIFT, Keys.TAB], 'find-close']]) {
    await app.keys(keys);
    assert.equal(await focused(), want);
  }
  await app.keys([Keys.ESC]);
  await app.waitFor('return findbar.hidden');

  // The typed search is superseded by a refresh an edit queued: that refresh selects instead.
  await findText('x');
  await setOption('regex', true);
  await app.run('findInput.value = "c.t"; findInput.dispatchEvent(new Event("input")); refreshFind()');
  await waitCount('1 / 2');
  assert.equal(await app.run('return [...CSS.highlights.get("find-cur")][0].toString()'), 'cat');
  // A block redrawn while the worker looks, as the kit does when the caret moves, without an edit.
  await app.run(`findInput.value = "d.g"; findInput.dispatchEvent(new Event("input"));
    const text = document.createTreeWalker(editorEl(), NodeFilter.SHOW_TEXT).nextNode();
    text.replaceWith(text.cloneNode());`);
  await waitCount('无结果');
  assert.equal(await app.run('return CSS.highlights.has("find-all") || CSS.highlights.has("find-cur")'), false);
  await setOption('regex', false);
  await closeBar();
});

test('source mode: replace all is undone by Ctrl+Z and by 编辑 → 撤销', async () => {
  await app.run('toggleSource()');
  await app.waitFor('return isSV()');
  await showDoc('cat and cat\n');
  const byKey = async () => {
    await app.run('editorEl().focus()');
    await app.keys([Keys.CTRL, 'z']);
  };
  const byMenu = async () => {
    await app.run('ShellUI.popup(1, 80, 40)');
    const row = await app.waitFor(`return [...document.querySelectorAll('#ctx-menu .ctx-item')]
      .find((r) => r.querySelector('.ctx-label').textContent === '撤销')`);
    await app.click(row[ELEMENT]);
  };
  for (const undo of [byKey, byMenu]) {
    await findText('cat', { replace: true });
    await waitCount('共 2 处');
    await app.run('replaceInput.value = "dog"');
    await click('#replace-all');
    await app.waitFor('return editorEl().value === "dog and dog\\n"');
    assert.equal(await app.run('return canHistory("undo")'), true, 'the undo button is on');
    await undo();
    await app.waitFor('return editorEl().value === "cat and cat\\n"');
    await closeBar();
  }
  await app.run('toggleSource()');
  await app.waitFor('return !isSV()');
});

test('rich mode outline: escaped rows indented from the smallest level, a click scrolls, the heading in view is marked', async () => {
  const para = 'A paragraph long enough to take some room on the page. '.repeat(8) + '\n\n';
  await showDoc(`## Two\n\n${para.repeat(6)}### <b>x</b> & "y"\n\n${para.repeat(6)}## Far\n\n${para.repeat(12)}`);
  await app.run('commands["sidebar-tab"]("outline")');
  const rows = await app.waitFor(`const rows = [...document.querySelectorAll('#outline .ol-item')];
    return rows.length === 3 && rows.map((r) => [r.textContent, r.style.paddingLeft, r.className.replace(' current', '')]);`);
  assert.deepEqual(rows, [['Two', '12px', 'ol-item l2'], ['<b>x</b> & "y"', '28px', 'ol-item l3'], ['Far', '12px', 'ol-item l2']]);
  assert.equal(await app.run('return document.querySelector("#outline b")'), null);

  await click('#outline .ol-item:nth-child(3)');
  await app.waitFor('return document.querySelector("#outline .ol-item:nth-child(3)").classList.contains("current")');
  const top = await app.run(`const el = editorEl(); const h = headingElements()[2];
    return h.getBoundingClientRect().top - el.getBoundingClientRect().top;`);
  assert.ok(Math.abs(top - 40) < 4, `the heading stands ${top} px below the top`);
  assert.equal(await app.run('return document.querySelectorAll("#outline .current").length'), 1);
});

test('rich mode outline: right after a long document is shown, the mark is the one its whole layout gives', async () => {
  const md = Array.from({ length: 200 }, (_, i) => `## Part ${i}\n\nText of part ${i}.`).join('\n\n') + '\n';
  await app.run('commands["sidebar-tab"]("outline")');
  const first = await app.run('newTab(arguments[0]); return [outlineView.items.length, outlineView.current]', [md]);
  assert.equal(first[0], 200);
  await app.runAsync(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => { markCurrentHeading(); done(); }, 50)));`);
  assert.equal(first[1], await app.run('return outlineView.current'));
});

// A document's own table of contents follows its headings key by key, and each entry leads to
// the heading it names: a block typed before a heading renumbers the headings it points to.
const TOC_EDITS = [
  ['a heading renamed', '[toc]\n\n## Alpha\n\ntext\n\n## Beta\n', 'Alpha', 'X', ['AlphaX', 'Beta']],
  ['a paragraph typed before a heading', '[toc]\n\n## Alpha\n\ntext\n\n## Beta\n', 'text', Keys.ENTER + 'more', ['Alpha', 'Beta']],
  ['a heading typed', '[toc]\n\n## Alpha\n\ntext\n', 'text', Keys.ENTER + '## Gamma', ['Alpha', 'Gamma']],
];

const TOC_ENTRIES = `return [...editorEl().querySelectorAll('[data-type="toc-block"] span[data-target-id]')].map((s) => {
    const h = document.getElementById(s.dataset.targetId);
    return [s.textContent, h && editorEl().contains(h) ? headingText(h) : null];
  });`;

// The caret after the first `word` of the text outside the table of contents.
function caretAfterWord(word) {
  return app.run(`const el = editorEl();
    el.focus();
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.data.indexOf(arguments[0]);
      if (at < 0 || n.parentElement.closest('[data-type="toc-block"]')) continue;
      const r = document.createRange();
      r.setStart(n, at + arguments[0].length);
      r.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
      return;
    }`, [word]);
}

test('rich mode table of contents: typed edits of the headings show in it, and its entries lead to them', async () => {
  for (const [name, md, word, keys, headings] of TOC_EDITS) {
    await showDoc(md);
    await caretAfterWord(word);
    await typeAtCaret(app, keys);
    const want = headings.map((h) => [h, h]);
    await app.waitFor(`${TOC_ENTRIES.replace('return ', 'const e = ')}; return JSON.stringify(e) === arguments[0];`,
      { args: [JSON.stringify(want)] }).catch(() => {});
    assert.deepEqual(await app.run(TOC_ENTRIES), want, name);
  }
});

// The screen place of an offset of the source text, when the view has drawn it.
function placeOf(offset) {
  return app.run(`const el = editorEl();
    const at = el.view.coordsAtPos(arguments[0]);
    const box = el.view.scrollDOM.getBoundingClientRect();
    return at && { top: at.top - box.top, bottom: at.bottom - box.top, height: box.height };`, [offset]);
}

function assertOnScreen(place, what) {
  assert.ok(place, `${what} is drawn`);
  assert.ok(place.top >= 0 && place.bottom <= place.height, `${what} is on screen: ${JSON.stringify(place)}`);
}

test('source mode, 5 MB of long wrapped lines: the count, a far match and an outline click land on screen', { timeout: 480000 }, async () => {
  const filler = 'Words that wrap across the column of the view many times over. '.repeat(10);
  const lines = [];
  for (let i = 0; lines.join('\n').length < 5.2 * 1024 * 1024 && i < 100000; i++) {
    lines.push(i % 100 === 0 ? `## Part ${i / 100}` : `${filler}${i % 500 === 250 ? 'needle ' : ''}${filler}`);
  }
  // No final line break: replacing must not add one.
  const md = lines.join('\n');
  // The text crosses to the page once; later checks compare with the page's own copy.
  await app.run('window.__md = arguments[0]; newTab(arguments[0])', [md]);
  await app.waitFor('return isSV() && editorEl().value.length === window.__md.length', { timeout: 60000 });
  const needles = md.split('needle').length - 1;
  assert.ok(needles > 4);

  await findText('needle');
  await waitCount(`共 ${needles} 处`);
  // From the caret at the top, Shift+Enter wraps to the last match, far down the text.
  await app.run('const el = editorEl(); el.setSelectionRange(0, 0); findInput.focus()');
  await app.keys([Keys.SHIFT, Keys.ENTER]);
  await waitCount(`${needles} / ${needles}`);
  const last = md.lastIndexOf('needle');
  assert.equal(await app.run('const el = editorEl(); return [el.selectionStart, el.selectionEnd]').then(JSON.stringify), JSON.stringify([last, last + 6]));
  await app.waitFor('const el = editorEl(); return !!el.view.coordsAtPos(arguments[0])', { args: [last] });
  const match = await placeOf(last);
  assertOnScreen(match, 'the far match');
  assert.ok(Math.abs(match.top - match.height / 3) < 40, `one third down: ${JSON.stringify(match)}`);
  await closeBar();

  await app.run('commands["sidebar-tab"]("outline")');
  const rows = await app.waitFor('return document.querySelectorAll("#outline .ol-item").length > 1 && outlineView.items.length');
  assert.equal(rows, Math.ceil(lines.length / 100));
  // The pane draws the rows in view; scrolled near the end, the far row is drawn.
  const far = rows - 3;
  await app.run('document.getElementById("outline").scrollTop = 1e6');
  const row = await app.waitFor('return document.querySelector(`#outline .ol-item[data-index="${arguments[0]}"]`)', { args: [far] });
  await app.click(row[ELEMENT]);
  const offset = md.indexOf(`## Part ${far}\n`);
  await app.waitFor('return editorEl().selectionStart === arguments[0]', { args: [offset] });
  await app.waitFor('const el = editorEl(); return !!el.view.coordsAtPos(arguments[0])', { args: [offset] });
  const heading = await placeOf(offset);
  assertOnScreen(heading, 'the heading');
  assert.ok(Math.abs(heading.top - 40) < 12, `40 px below the top: ${JSON.stringify(heading)}`);

  // Replacing every match is one step of the view's history.
  await findText('needle', { replace: true });
  await waitCount(`共 ${needles} 处`);
  await app.run('replaceInput.value = "pin"');
  await click('#replace-all');
  await waitToast(app, `已替换 ${needles} 处（Ctrl+Z 可撤销）`);
  assert.equal(await app.run("return editorEl().value === window.__md.replaceAll('needle', 'pin')"), true);
  await app.run('vditor.vditor.undo.undo(vditor.vditor)');
  await app.waitFor('return editorEl().value === window.__md');
  await closeBar();
});
