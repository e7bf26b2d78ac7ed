'use strict';
// The history view's line difference of two 2000-line texts, against GNU diff --minimal on the
// same texts in files (its whole run, start included, as a user of diff would see it).
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const b = require('./support');
const { loadPage } = require('../tests/page/support/page_context');

const LINES = 2000;
const RUNS = 21;

// Every third line kept, the others rewritten: the whole block goes through the comparison.
function texts() {
  const line = (i, word) => `${word} ${i}: 这一行属于第 ${Math.floor(i / 40)} 节，内容 ${i * 7919 % 1000}。`;
  const old = [];
  const now = [];
  for (let i = 0; i < LINES; i++) {
    old.push(line(i, i % 3 === 2 ? 'kept' : 'old'));
    now.push(line(i, i % 3 === 2 ? 'kept' : 'new'));
  }
  return [old.join('\n') + '\n', now.join('\n') + '\n'];
}

function timeMs(fn) {
  const start = b.nowNs();
  fn();
  return Number(b.nowNs() - start) / 1e6;
}

function main() {
  const lineDiff = loadPage(['helpers.js', 'app.js', 'history.js']).run('lineDiff');
  const [oldText, newText] = texts();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-bench-diff-'));
  try {
    const a = path.join(dir, 'old.md');
    const c = path.join(dir, 'new.md');
    fs.writeFileSync(a, oldText);
    fs.writeFileSync(c, newText);
    const runDiff = () => {
      const out = spawnSync('diff', ['--minimal', a, c], { stdio: 'ignore' });
      if (out.status !== 1) throw new Error('diff --minimal failed');
    };
    const ours = [];
    const peer = [];
    lineDiff(oldText, newText);
    runDiff();
    for (let i = 0; i < RUNS; i++) {
      ours.push(timeMs(() => lineDiff(oldText, newText)));
      peer.push(timeMs(runDiff));
    }
    const [mine, theirs] = [b.median(ours), b.median(peer)];
    console.log(`lineDiff ${LINES} × ${LINES} lines: ${b.ms(mine)}; diff --minimal: ${b.ms(theirs)}; ` +
      `ratio ${b.ratio(mine, theirs, 3)}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main();
