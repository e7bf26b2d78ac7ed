'use strict';
// read_binary and write_binary of 50 MiB from the page in the real window, against cat and cp of
// the same file on the same disk. Printed, never asserted.
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const { launch } = require('../tests/e2e/harness');

const SIZE = 50 * 1024 * 1024;
const RUNS = 5;

// One read of each 4 KiB page of the answer, a step the page's own work on it would pay first.
const TOUCH_EACH_PAGE = `const words = new Int32Array(window.__bytes.buffer, 0, window.__bytes.length >> 2);
  let sum = 0;
  for (let i = 0; i < words.length; i += 1024) sum += words[i];
  window.__sum = sum`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function timed(f) {
  const t = process.hrtime.bigint();
  f();
  return Number(process.hrtime.bigint() - t) / 1e6;
}

// One transfer in the page, timed there; started and polled, as a large one may outlast the
// driver's script time limit.
async function inPage(app, body, args) {
  await app.run(
    `const args = arguments;
     window.__transfer = null;
     (async () => { const t = performance.now(); ${body}; window.__transfer = { ms: performance.now() - t }; })()
       .catch((e) => (window.__transfer = { error: String(e) }));`,
    args
  );
  const r = await app.waitFor('return window.__transfer', { timeout: 600000 });
  if (r.error) throw new Error(r.error);
  return r.ms;
}

(async () => {
  const app = await launch({ files: { 'big.bin': crypto.randomBytes(SIZE) }, settings: { recent: ['/nowhere.md'] } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab', { timeout: 30000 });
    const big = app.path('big.bin');
    const t = { read: [], touch: [], cat: [], write: [], cp: [], durable: [] };
    // Each run times the page and its peers back to back, so a change in the machine's load
    // weighs on both sides of a ratio alike.
    for (let i = 0; i < RUNS; i++) {
      t.read.push(await inPage(app, 'window.__bytes = await window.api.readBinary(args[0])', [big]));
      // Where the answer's pages are made can move cost from the reading to the first use.
      t.touch.push(await inPage(app, TOUCH_EACH_PAGE, []));
      t.cat.push(timed(() => execFileSync('sh', ['-c', `cat '${big}' > /dev/null`])));
      t.write.push(await inPage(app, 'await window.api.writeBinary(args[0], window.__bytes)', [app.path('out/copy-' + i)]));
      t.cp.push(timed(() => execFileSync('cp', [big, app.path('peer-' + i)])));
      // write_binary makes its file durable before it answers; cp does not.
      t.durable.push(timed(() =>
        execFileSync('dd', [`if=${big}`, `of=${app.path('durable-' + i)}`, 'bs=4M', 'conv=fsync', 'status=none'])));
    }
    const medians = { read: median(t.read), touch: median(t.touch), write: median(t.write) };
    const [cat, cp, durable] = [median(t.cat), median(t.cp), median(t.durable)];
    const ms = (x) => x.toFixed(1) + ' ms';
    console.log(`read_binary of 50 MiB into the page, median of ${RUNS}: ${ms(medians.read)}; cat ${ms(cat)}; ` +
      `ratio ${(medians.read / cat).toFixed(2)}x (goal 4x)`);
    console.log(`read_binary of 50 MiB then a first read of each of its pages, median of ${RUNS}: ` +
      `${ms(medians.read + medians.touch)} (the pages ${ms(medians.touch)}); ratio to cat ${((medians.read + medians.touch) / cat).toFixed(2)}x`);
    console.log(`write_binary of 50 MiB from the page, median of ${RUNS}: ${ms(medians.write)}; cp ${ms(cp)}; ` +
      `ratio ${(medians.write / cp).toFixed(2)}x (goal 4x); against a copy made durable (dd conv=fsync) ` +
      `${ms(durable)}, ${(medians.write / durable).toFixed(2)}x`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
