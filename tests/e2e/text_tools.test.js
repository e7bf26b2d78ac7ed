'use strict';
// Text colours (written as spans, painted by highlights), the custom colour through GTK's own
// chooser answered with xdotool, table rows, copy as HTML read back with xclip, and footnotes.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { launch } = require('./harness');
const { started } = require('./editor_support');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

let app;
before(async () => {
  app = await launch();
  await started(app);
});
after(async () => {
  if (app) await app.close();
});

const x11 = (args) => execFileSync('xdotool', args, { env: app.env, encoding: 'utf8' }).trim();

async function mode(sv) {
  if ((await app.run('return isSV()')) !== sv) await app.run('runCommand("toggle-source")');
  await app.waitFor(`return isSV() === ${sv}`);
}

async function freshTab(md, sv) {
  await mode(sv);
  await app.run('closeCtx(); newTab(arguments[0]);', [md]);
}

// Selects the first occurrence of `word` in the editor (the caret before it when `caret` is set).
function select(word, caret = false) {
  return app.run(
    `const [word, caret] = arguments;
     const el = editorEl();
     el.focus();
     if (isSV()) {
       const at = el.value.indexOf(word);
       el.setSelectionRange(at, caret ? at : at + word.length);
       return;
     }
     const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
     for (let n = walker.nextNode(); n; n = walker.nextNode()) {
       const at = n.data.indexOf(word);
       if (at < 0) continue;
       const r = document.createRange();
       r.setStart(n, at);
       r.setEnd(n, caret ? at : at + word.length);
       getSelection().removeAllRanges();
       getSelection().addRange(r);
       return;
     }
     throw new Error('not found: ' + word);`,
    [word, caret]
  );
}

const text = () => app.run('return isSV() ? editorEl().value : editorValue()');
const lastToast = () => app.run('const t = [...document.querySelectorAll(".toast")].pop(); return t ? t.firstChild.textContent : null');

// The painted stretches: each highlight's text and its style rule.
function painted() {
  return app.runAsync(`const done = arguments[0];
    setTimeout(() => requestAnimationFrame(() => {
      const out = [];
      for (const [name, h] of CSS.highlights) {
        if (!name.startsWith('penlume-color-')) continue;
        const [s] = h;
        const r = document.createRange();
        r.setStart(s.startContainer, s.startOffset);
        r.setEnd(s.endContainer, s.endOffset);
        const rule = [...document.querySelectorAll('style')].map((e) => e.textContent).join('\\n')
          .split('\\n').find((l) => l.startsWith('::highlight(' + name + ')')) || '';
        out.push({ text: r.toString(), rule: rule.replace(/^[^{]*\\{\\s*|\\s*\\}$/g, '') });
      }
      done(out);
    }), 120);`);
}

// A real click on a row or bar button of the open menus, found by its label or tooltip.
async function clickRow(label) {
  const el = await app.waitFor(
    `return [...document.querySelectorAll('#ctx-menu .ctx-item, .ctx-sub .ctx-item, #ctx-menu .ctx-btn')]
       .reverse().find((r) => (r.querySelector('.ctx-label') ? r.querySelector('.ctx-label').textContent : r.title).startsWith(arguments[0]));`,
    { args: [label] }
  );
  await app.click(el[ELEMENT]);
}

async function colorPanel() {
  await app.run('openCtx(200, 200, {})');
  await clickRow('文字颜色');
}

test('a custom colour chosen in GTK\'s chooser: it opens at the default red, the typed hex colours the word', async () => {
  await freshTab('pick word here\n', false);
  const want = 'pick <span style="color: #3A5FCD">word</span> here\n';
  // On a busy display the chooser can take the typed keys before its field has the focus; the
  // same choice is then made again, as a user would.
  let last = '';
  for (let attempt = 0; attempt < 3 && last !== want; attempt++) {
    await select('word');
    await colorPanel();
    await clickRow('自定义颜色…');
    if (attempt === 0) assert.equal(await app.run('return document.querySelector(".custom-color-input").value'), '#d9483b');
    await chooseInGtk('#3A5FCD');
    last = await app.waitFor('return editorValue() === arguments[0] && editorValue()', { args: [want], timeout: 10000 })
      .catch(() => app.run('return editorValue()'));
  }
  assert.equal(last, want);
  assert.deepEqual(await painted(), [{ text: 'word', rule: 'color: #3A5FCD;' }]);
});

// Types the hex colour into GTK's chooser and presses its Select button until the dialog goes.
async function chooseInGtk(hex) {
  const dialog = x11(['search', '--sync', '--onlyvisible', '--name', '^penlume$']).split('\n')[0];
  // Keys go through XTEST to the focused window, once the chooser holds the focus.
  for (let i = 0; i < 200 && x11(['getwindowfocus']) !== dialog; i++) {
    x11(['windowfocus', '--sync', dialog]);
    await new Promise((r) => setTimeout(r, 50));
  }
  x11(['key', '--clearmodifiers', 'ctrl+a']);
  x11(['type', '--clearmodifiers', hex]);
  x11(['key', '--clearmodifiers', 'Return']);
  const geometry = Object.fromEntries(x11(['getwindowgeometry', '--shell', dialog]).split('\n').map((l) => l.split('=')));
  // The Select button sits in the dialog's lower right corner.
  const open = () => {
    try {
      return x11(['search', '--onlyvisible', '--name', '^penlume$']).split('\n').includes(dialog);
    } catch {
      return false;
    }
  };
  for (let i = 0; i < 100 && open(); i++) {
    x11(['mousemove', '--window', dialog, String(Number(geometry.WIDTH) - 40), String(Number(geometry.HEIGHT) - 22), 'click', '1']);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('colours edit the span of the selected text, combine, come off again, and stay within one paragraph', async () => {
  for (const sv of [false, true]) {
    await freshTab('甲 word 乙\n\n第二段\n', sv);
    const steps = [
      ['color', '#D9483B', '甲 <span style="color: #D9483B">word</span> 乙'],
      ['color', '#2F7DD1', '甲 <span style="color: #2F7DD1">word</span> 乙'],
      ['background-color', '#FAF1CF', '甲 <span style="color: #2F7DD1; background-color: #FAF1CF">word</span> 乙'],
      ['color', null, '甲 <span style="background-color: #FAF1CF">word</span> 乙'],
      ['background-color', null, '甲 word 乙'],
    ];
    for (const [prop, value, want] of steps) {
      await select('word');
      await app.run('setSpanStyle(arguments[0], arguments[1], arguments[1])', [prop, value]);
      await app.waitFor('return (isSV() ? editorEl().value : editorValue()).startsWith(arguments[0] + "\\n")', { args: [want] });
    }
    await app.run(`const el = editorEl();
      if (isSV()) el.setSelectionRange(2, el.value.indexOf('第二段') + 2);
      else { const r = document.createRange(); r.setStart(el.firstChild.firstChild, 2); r.setEnd(el.children[1].firstChild, 2);
             getSelection().removeAllRanges(); getSelection().addRange(r); }
      setSpanStyle('color', '#D9483B', '红色');`);
    assert.equal(await lastToast(), '一次只能给同一段里的文字设置颜色');
    assert.equal(await text(), sv ? '甲 word 乙\n\n第二段\n' : '甲 word 乙\n\n第二段\n');
  }
});

test('painting: spans and font tags are painted, a value holding "}" or a span without its end is not, dark themes mix', async () => {
  await freshTab(
    '<span style="color: #D9483B">红</span> <font color="#2F7DD1">蓝</font> ' +
      '<span style="color: red}body{display:none">坏</span> <span style="color: #3A9A62">开\n\n' +
      '<span style="background-color: #FAF1CF">外<span style="color: #8B5CC6">内</span>外</span>\n',
    false
  );
  assert.deepEqual(await painted(), [
    { text: '红', rule: 'color: #D9483B;' },
    { text: '蓝', rule: 'color: #2F7DD1;' },
    // The inner span's tags are text of the editor, hidden while the caret is elsewhere.
    { text: '外<span style="color: #8B5CC6">内</span>外', rule: 'background-color: #FAF1CF;' },
    { text: '内', rule: 'color: #8B5CC6;' },
  ]);
  const before = await text();
  await app.run('runCommand("theme", "night")');
  await app.waitFor('return isDark()');
  const dark = await painted();
  assert.equal(dark[0].rule, 'color: color-mix(in srgb, #D9483B 72%, white);');
  assert.equal(dark[2].rule, 'background-color: color-mix(in srgb, #FAF1CF 22%, transparent);');
  assert.equal(await text(), before);
  await app.run('runCommand("theme", "github")');
  await app.waitFor('return !isDark()');
  await mode(true);
  assert.deepEqual(await painted(), [], 'the source view shows the tags, unpainted');
});

test('the recent colours keep the newest five, saved to the settings; the colour key repeats the newest', async () => {
  await freshTab('甲 乙 丙 丁 戊 己 庚\n', false);
  const picks = ['#8C8C93', '#9A6B4B', '#E0782F', '#C49A06', '#3A9A62', '#2F7DD1'];
  for (const [i, value] of picks.entries()) {
    await select('甲乙丙丁戊己庚'[i]);
    await app.run('setSpanStyle("color", arguments[0], arguments[0])', [value]);
  }
  const want = picks.slice(1).reverse();
  assert.deepEqual(await app.run('return state.settings.recentColors.map((e) => e.value)'), want);
  const stored = () => JSON.parse(fs.readFileSync(app.dataDir + '/settings.json', 'utf8')).recentColors || [];
  for (let i = 0; i < 100 && stored().length !== 5; i++) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(stored().map((e) => e.value), want);
  await select('庚');
  await app.run('runCommand("color-last")');
  await app.waitFor('return editorValue().includes(\'<span style="color: #2F7DD1">庚</span>\')');
});

function tableShape(md) {
  const lines = md.split('\n').filter((l) => l.startsWith('|'));
  const cells = lines.map((l) => l.slice(1, -1).split('|').map((c) => c.trim()));
  return { rows: cells.length - 1, cols: cells[0].length, align: cells[1], body: cells.slice(2).map((r) => r.join(',')) };
}

test('every row of the table submenu changes a 2×2 table under the caret as its label says', async () => {
  const cases = [
    ['上方插入行', { rows: 3, cols: 2, first: ',' }],
    ['下方插入行', { rows: 3, cols: 2, first: '丙,丁' }],
    ['左侧插入列', { rows: 2, cols: 3 }],
    ['右侧插入列', { rows: 2, cols: 3 }],
    ['删除当前行', { rows: 1, cols: 2 }],
    ['删除当前列', { rows: 2, cols: 1 }],
    ['本列左对齐', { rows: 2, cols: 2, align: ':---', from: ':-:' }],
    ['本列居中', { rows: 2, cols: 2, align: ':---:' }],
    ['本列右对齐', { rows: 2, cols: 2, align: '---:' }],
  ];
  for (const [label, want] of cases) {
    await freshTab('| 甲 | 乙 |\n| ' + (want.from || '---') + ' | --- |\n| 丙 | 丁 |\n', false);
    await select('丙', true);
    const base = await app.run('return editorValue()');
    await app.run('openCtx(200, 200, { table: true })');
    await clickRow('表格');
    await clickRow(label);
    await app.waitFor('return editorValue() !== arguments[0]', { args: [base] });
    const shape = tableShape(await app.run('return editorValue()'));
    assert.equal(shape.rows, want.rows, label);
    assert.equal(shape.cols, want.cols, label);
    if (want.first) assert.equal(shape.body[0], want.first, label);
    if (want.align) assert.equal(shape.align[0].replace(/-+/, '---'), want.align, label);
  }
});

function clipboard(target) {
  return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', target], { env: app.env, encoding: 'utf8', timeout: 10000 });
}

test('copy as HTML puts the engine\'s HTML of the selection under text/html and UTF8_STRING', async () => {
  for (const sv of [false, true]) {
    await freshTab('前文 **粗体** 与 `code` <b>x</b>\n', sv);
    if (sv) await select('**粗体** 与 `code`');
    else await app.run('const r = document.createRange(); r.selectNodeContents(editorEl().firstElementChild); editorEl().focus(); getSelection().removeAllRanges(); getSelection().addRange(r);');
    const selected = await app.run('return selText()');
    const html = await app.run('return vditor.vditor.lute.Md2HTML(arguments[0])', [selected]);
    await app.run('openCtx(200, 200, {})');
    await clickRow('更多复制方式');
    await clickRow('复制为 HTML');
    await app.waitFor('return [...document.querySelectorAll(".toast")].some((t) => t.textContent === "已复制 HTML")');
    assert.equal(clipboard('text/html'), html, `text/html (sv ${sv})`);
    assert.equal(clipboard('UTF8_STRING'), html, `UTF8_STRING (sv ${sv})`);
  }
});

test('footnotes number on from the largest in the text and get their definition at the end', async () => {
  const cases = [
    ['正文\n', '正文[^1]\n\n[^1]: 在这里填写脚注内容\n', '已在文末添加脚注 1'],
    ['见[^3]和[^7]\n\n[^3]: 甲\n', '见[^3]和[^7][^8]\n\n[^3]: 甲\n\n[^8]: 在这里填写脚注内容\n', '已在文末添加脚注 8'],
  ];
  for (const [md, want, notice] of cases) {
    await freshTab(md, true);
    await app.run('const el = editorEl(); el.focus(); const at = el.value.indexOf("\\n"); el.setSelectionRange(at, at); insertFootnote();');
    await app.waitFor('return editorEl().value === arguments[0]', { args: [want] });
    assert.equal(await lastToast(), notice);
  }
});
