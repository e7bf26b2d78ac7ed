'use strict';
// read_binary and write_binary of 50 MiB from the page in the real window, against cat and cp of
// the same file on the same disk. Printed, never asserted.
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const { launch } = require('../tests/e2e/harness');

const SIZE = 50 * 1024 * 1024;
const RUNS = 5;

function medianOf(runs, f) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    f(i);
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

(async () => {
  const app = await launch({ files: { 'big.bin': crypto.randomBytes(SIZE) }, settings: { recent: ['/nowhere.md'] } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab', { timeout: 30000 });
    // Started in the page and polled: the transfers outlast the driver's script time limit.
    await app.run(
      `const [source, target, runs] = arguments;
       (async () => {
         const median = async (call) => {
           const times = [];
           for (let i = 0; i < runs; i++) {
             const t = performance.now();
             await call(i);
             times.push(performance.now() - t);
           }
           return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
         };
         let bytes;
         const read = await median(async () => (bytes = await window.api.readBinary(source)));
         const write = await median((i) => window.api.writeBinary(target + i, bytes));
         window.__transfer = { size: bytes.length, read, write };
       })().catch((e) => (window.__transfer = { error: String(e) }));`,
      [app.path('big.bin'), app.path('out/copy-'), RUNS]
    );
    const medians = await app.waitFor('return window.__transfer', { timeout: 600000 });
    if (medians.error) throw new Error(medians.error);
    const cat = medianOf(RUNS, () => execFileSync('sh', ['-c', `cat '${app.path('big.bin')}' > /dev/null`]));
    const cp = medianOf(RUNS, (i) => execFileSync('cp', [app.path('big.bin'), app.path('peer-' + i)]));
    // write_binary makes its file durable before it answers; cp does not.
    const durable = medianOf(RUNS, (i) =>
      execFileSync('dd', [`if=${app.path('big.bin')}`, `of=${app.path('durable-' + i)}`, 'bs=4M', 'conv=fsync', 'status=none']));
    const ms = (x) => x.toFixed(1) + ' ms';
    console.log(`read_binary of 50 MiB into the page, median of ${RUNS}: ${ms(medians.read)}; cat ${ms(cat)}; ` +
      `ratio ${(medians.read / cat).toFixed(2)}x (goal 4x)`);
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
