'use strict';
// The page's own load: navigation start to the moment the start-up script begins, and the
// packed asset table against the page files it was made from. Printed, never asserted.
const fs = require('node:fs');
const path = require('node:path');
const { launch, ROOT } = require('../tests/e2e/harness');

const RUNS = 5;

function treeBytes(dir) {
  let total = 0;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, e.name);
    total += e.isDirectory() ? treeBytes(full) : e.isFile() ? fs.statSync(full).size : 0;
  }
  return total;
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (n) => (n / 1048576).toFixed(1) + ' MB';

(async () => {
  const toBoot = [];
  const toLoad = [];
  for (let i = 0; i < RUNS; i++) {
    const app = await launch();
    try {
      await app.waitFor('return document.readyState === "complete" && performance.getEntriesByName("boot-start").length > 0');
      const t = await app.run(`return [performance.getEntriesByName('boot-start')[0].startTime,
        performance.getEntriesByType('navigation')[0].loadEventEnd]`);
      toBoot.push(t[0]);
      toLoad.push(t[1]);
    } finally {
      await app.close();
    }
  }
  console.log(`page navigation start to boot script start, median of ${RUNS}: ${median(toBoot).toFixed(1)} ms ` +
    `(load event at ${median(toLoad).toFixed(1)} ms)`);

  const blob = process.env.PENLUME_ASSET_BLOB;
  const raw = ['renderer', 'vendor', 'build'].reduce((n, d) => n + treeBytes(path.join(ROOT, 'web', d)), 0);
  if (blob && fs.existsSync(blob)) {
    const packed = fs.statSync(blob).size;
    console.log(`packed asset table ${mb(packed)} against the web/ tree ${mb(raw)}: ${(packed / raw * 100).toFixed(1)} % of it`);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
