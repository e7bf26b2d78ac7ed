'use strict';
// The rich view's open against the bare kit's setValue of the same text, both until painted, and
// the save of an edited document with the block comparison against the kit's text saved as it is.
// Printed, never asserted.
const fs = require('node:fs');
const { launch } = require('../tests/e2e/harness');
const { ratio, median } = require('./support');

const RUNS = 5;
// A 150 KB open takes tens of seconds a pair: three pairs keep the section short.
const OPEN_RUNS = { 'docs/50k.md': 5, 'docs/150k.md': 3 };

// README-like Markdown: headings, prose, loose and tight lists, code with entities, links, tables.
function document(bytes) {
  const parts = [];
  let n = 0;
  let size = 0;
  while (size < bytes) {
    const s = [
      `## Section ${n}\n\nSome prose about part ${n}, with a [link](https://example.com/${n}) and \`code\`.  \n` +
        `A hard break above, *emphasis* and **strong** text that runs on for a while to make a paragraph.\n`,
      `- first item ${n}\n\n- second item, loose\n\n- third\n`,
      '```js\n' + `const a${n} = "&amp; &lt;";\nfunction f${n}() { return a${n}; }\n` + '```\n',
      `| a | b |\n| --- | --- |\n| ${n} | cell |\n`,
      `> quoted line ${n}\n> and another\n`,
      `[ref${n}]: https://example.com/ref/${n} "Title ${n}"\n`,
    ].join('\n');
    parts.push(s);
    size += s.length + 1;
    n++;
  }
  return parts.join('\n');
}

const PAINTED = 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));';

async function inPage(app, body, args = []) {
  const r = await app.runAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    args
  );
  if (r.error) throw new Error(r.error);
  return r.value;
}

(async () => {
  const docs = { 'docs/50k.md': document(50 * 1024), 'docs/150k.md': document(150 * 1024) };
  const app = await launch({ files: docs });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 30000 });
    // A rich open of 150 KB takes seconds on a busy machine.
    await app.session.cmd('POST', '/timeouts', { script: 600000 });
    const big = 'docs/150k.md';
    for (const rel of Object.keys(docs)) {
      const doc = await inPage(app, 'return await window.api.openPath(args[0]);', [app.path(rel)]);
      const ours = [];
      const kit = [];
      await inPage(app, `Vditor.prototype.setValue.call(vditor, '', true); ${PAINTED}`);
      for (let i = 0; i < OPEN_RUNS[rel]; i++) {
        // The last 150 KB open stays, for the save below.
        const keep = rel === big && i === OPEN_RUNS[rel] - 1;
        // The peer: the kit's own setValue, without the page's guard, of the same text.
        kit.push(await inPage(app, `const t = performance.now();
          Vditor.prototype.setValue.call(vditor, args[0].content, true);
          ${PAINTED}
          const ms = performance.now() - t;
          // The open starts from an empty editor as the kit did: it then keeps no large text in the
          // tab it leaves, and closing the opened tab does not draw that text again.
          Vditor.prototype.setValue.call(vditor, '', true);
          // The kit's deferred pass would land in the next figure.
          clearTimeout(vditor.vditor.ir.processTimeoutId);
          return ms;`, [doc]));
        ours.push(await inPage(app, `const t = performance.now();
          const tab = openDoc(args[0]);
          ${PAINTED}
          const ms = performance.now() - t;
          if (!args[1]) await closeTab(tab, { skipConfirm: true });
          return ms;`, [doc, keep]));
      }
      const o = median(ours);
      const k = median(kit);
      console.log(`rich open of ${(fs.statSync(app.path(rel)).size / 1024).toFixed(0)} KB to painted, median of ${OPEN_RUNS[rel]}: ` +
        `${o.toFixed(0)} ms; the kit's setValue ${k.toFixed(0)} ms; ratio ${ratio(o, k, 1.2)}`);
    }

    // An edited 150 KB document: one key typed in the middle, then the text made and written.
    const path = app.path(big);
    await app.waitFor('return activeTab.filePath === arguments[0]', { args: [path] });
    await app.run(`const el = editorEl(); el.focus();
      const p = el.children[Math.floor(el.children.length / 2)];
      const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
      getSelection().removeAllRanges(); getSelection().addRange(r);`);
    const active = await app.run('return document.activeElement');
    await app.type(active['element-6066-11e4-a52e-4f735466cecf'], 'x');
    await app.waitFor('return activeTab.dirty');
    const save = (withBlocks, first) => `
      knownText.tab = null;
      documentCache.blocks = null;
      ${first ? 'richLoadBlocks().grouped = null;' : ''}
      const t = performance.now();
      const content = ${withBlocks ? 'documentValue()' : 'editorValue()'};
      await window.__PENLUME__.invoke('save_file', { args: { filePath: args[0], content } });
      return performance.now() - t;`;
    const plain = [];
    const first = [];
    const later = [];
    for (let i = 0; i < RUNS; i++) {
      plain.push(await inPage(app, save(false), [path + '.plain']));
      first.push(await inPage(app, save(true, true), [path]));
      later.push(await inPage(app, save(true, false), [path]));
    }
    const p = median(plain);
    console.log(`save of an edited 150 KB document, median of ${RUNS}: with the block comparison ` +
      `${median(first).toFixed(0)} ms the first time, ${ratio(median(first), p, 1.2)}; ` +
      `${median(later).toFixed(0)} ms after, ${ratio(median(later), p, 1.2)}; the kit's text as it is ${p.toFixed(0)} ms`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
