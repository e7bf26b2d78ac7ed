'use strict';
// Pasting a web address into a 200 KB rich document against typing one character in it, each
// from its keydown to two frames on, real keys in the real window. Printed, never asserted.
const { spawn } = require('node:child_process');
const { launch, Keys } = require('../tests/e2e/harness');
const { started } = require('../tests/e2e/editor_support');
const b = require('./support');

const TRIALS = 12;

const PREPARE = `const el = editorEl(); el.focus();
  const blocks = el.querySelectorAll('[data-block="0"]');
  const block = blocks[Math.floor(blocks.length / 2)];
  const node = document.createTreeWalker(block, NodeFilter.SHOW_TEXT).nextNode();
  const r = document.createRange(); r.setStart(node, 3); r.collapse(true);
  getSelection().removeAllRanges(); getSelection().addRange(r);
  window.__lat = [];
  if (!window.__onKey) {
    window.__onKey = (e) => { if (e.key === 'Control') return; const t0 = e.timeStamp;
      requestAnimationFrame(() => requestAnimationFrame(() => window.__lat.push(performance.now() - t0))); };
    window.addEventListener('keydown', window.__onKey, true);
  }`;

async function trials(app, keys) {
  const out = [];
  for (let i = 0; i < TRIALS; i++) {
    await app.run(PREPARE);
    await app.keys(keys);
    const lat = await app.waitFor('return window.__lat.length && window.__lat[0]');
    out.push(lat);
    await b.settle(app);
  }
  return out;
}

async function main() {
  const app = await launch();
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env: app.env, stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end('https://example.org/some/page?q=1');
  app.procs.push(owner);
  try {
    await started(app);
    await app.run(b.TRACK_TIMERS);
    await app.run('putEditorText(arguments[0]); onInput();', [b.prose(200 * 1024)]);
    await b.settle(app);
    const typed = await trials(app, ['x']);
    const pasted = await trials(app, [Keys.CTRL, 'v']);
    console.log(`paste an address vs type a key, 200 KB rich, median: ${b.ms(b.median(pasted))} vs ${b.ms(b.median(typed))} = ${b.ratio(b.median(pasted), b.median(typed), 1.5)}`);
  } finally {
    await app.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
