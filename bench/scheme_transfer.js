'use strict';
// How fast a 10 MB body crosses the custom schemes into the page: a file through asset://, and
// opening the same file as a document (the reply comes through ipc://). The peer is the same
// bytes fetched from a blob: address inside the page, which crosses no process. Printed, never asserted.
const fs = require('node:fs');
const { launch } = require('../tests/e2e/harness');

const SIZE = 10 * 1024 * 1024;
const RUNS = 9;

(async () => {
  const line = 'Penlume 10 MB benchmark line with some text in it, 0123456789.\n';
  const app = await launch({ files: { 'big.md': line.repeat(Math.ceil(SIZE / line.length)).slice(0, SIZE) }, settings: { recent: ['/nowhere.md'] } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab', { timeout: 30000 });
    const medians = await app.runAsync(
      `const done = arguments[arguments.length - 1];
       const path = arguments[0], runs = arguments[1];
       (async () => {
         const median = async (call) => {
           const times = [];
           for (let i = 0; i < runs; i++) {
             const t = performance.now();
             await call();
             times.push(performance.now() - t);
           }
           return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
         };
         const url = window.__PENLUME__.convertFileSrc(path);
         const bytes = await (await fetch(url)).arrayBuffer();
         const blob = URL.createObjectURL(new Blob([bytes]));
         const asset = await median(() => fetch(url).then((r) => r.arrayBuffer()));
         const open = await median(() => window.__PENLUME__.invoke('open_path', { path }));
         const peer = await median(() => fetch(blob).then((r) => r.arrayBuffer()));
         done({ size: bytes.byteLength, asset, open, peer });
       })().catch((e) => done({ error: String(e) }));`,
      [app.path('big.md'), RUNS]
    );
    if (medians.error) throw new Error(medians.error);
    const ms = (x) => x.toFixed(1) + ' ms';
    console.log(`10 MB file through asset:// into the page, median of ${RUNS}: ${ms(medians.asset)} (goal 100 ms); ` +
      `blob: fetch peer ${ms(medians.peer)}; ratio ${(medians.asset / medians.peer).toFixed(2)}x`);
    console.log(`opening a 10 MB document (open_path, reply through ipc://), median of ${RUNS}: ${ms(medians.open)}; ` +
      `ratio to the asset:// fetch ${(medians.open / medians.asset).toFixed(2)}x`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
