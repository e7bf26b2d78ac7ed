'use strict';
// Word export of a 100 KB text document (headings, lists, tables, code, emphasis, links) against
// pandoc turning the same Markdown into .docx: from the command to the file on disk, a median of
// pairs run back to back, and the two files' sizes. Printed, never asserted.
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { launch } = require('../tests/e2e/harness');
const b = require('./support');

const PAIRS = 5;
const GOAL = 1.5;

function wordDocument(bytes) {
  const para = b.prose(600).split('\n\n').find((p) => !p.startsWith('#'));
  const blocks = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const part = [
      `## 第 ${i} 节`,
      para + ' **加粗的字** 与 *斜体*，还有 `code` 和 [链接](https://example.com/' + i + ')。',
      `- 第一项 ${i}\n- 第二项\n  - 里层一项\n- 第三项`,
      `1. 步骤一\n2. 步骤二\n3. 步骤三`,
      `| 名称 | 数量 | 说明 |\n| --- | --- | --- |\n| 甲 | ${i} | 第一行 |\n| 乙 | ${i * 2} | 第二行 |`,
      '```js\nfunction f' + i + '(x) {\n  return x * ' + i + ';\n}\n```',
      '> 引用的一段文字，' + para.slice(0, 40),
    ].join('\n\n') + '\n\n';
    blocks.push(part);
    size += Buffer.byteLength(part);
  }
  return blocks.join('');
}

async function exportWord(app, target) {
  app.answerDialogs([target]);
  const r = await app.runAsync(`const done = arguments[arguments.length - 1];
    exportDoc('docx').then(() => done('done'), (e) => done(String(e)));`);
  if (r !== 'done') throw new Error(r);
}

async function timed(run) {
  const t = b.nowNs();
  await run();
  return Number(b.nowNs() - t) / 1e6;
}

(async () => {
  const app = await launch({ settings: { recent: ['x'] } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor', { timeout: 60000 });
    const doc = app.path('word.md');
    fs.writeFileSync(doc, wordDocument(100 * 1024));
    await app.run('cmdOpenPath(arguments[0])', [doc]);
    await app.waitFor('return activeTab && activeTab.filePath === arguments[0]', { args: [doc], timeout: 60000 });

    const pandoc = (out) => execFileSync('pandoc', ['-f', 'markdown', '-t', 'docx', '-o', out, doc]);
    await exportWord(app, app.path('warm.docx'));
    pandoc(app.path('warm-pandoc.docx'));
    const editor = [];
    const peer = [];
    for (let i = 0; i < PAIRS; i++) {
      editor.push(await timed(() => exportWord(app, app.path(`out-${i}.docx`))));
      peer.push(await timed(async () => pandoc(app.path(`pandoc-${i}.docx`))));
    }
    const kb = (file) => (fs.statSync(file).size / 1024).toFixed(0) + ' KB';
    console.log(`Word export of 100 KB: ${b.ms(b.median(editor))} (${kb(app.path('out-0.docx'))}) against pandoc ` +
      `${b.ms(b.median(peer))} (${kb(app.path('pandoc-0.docx'))}), ${b.ratio(b.median(editor), b.median(peer), GOAL)}`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.log('Word export benchmark failed: ' + e.message);
});
