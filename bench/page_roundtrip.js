'use strict';
// Figures that need the real window: a JSON command round trip from the page, and the time
// from starting the process to the page's load event. Printed, never asserted.
const { launch } = require('../tests/e2e/harness');

(async () => {
  const app = await launch();
  try {
    await app.waitFor('return document.readyState === "complete"');
    const loadAt = await app.run('return performance.timing.loadEventEnd');
    console.log(`start-up to page load event: ${loadAt - app.startedAt} ms (includes WebKitWebDriver session set-up)`);
    const samples = await app.runAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const out = [];
         for (let i = 0; i < 300; i++) {
           const t = performance.now();
           await window.__PENLUME__.invoke('platform_info');
           out.push(performance.now() - t);
         }
         done(out);
       })();`
    );
    samples.sort((a, b) => a - b);
    const median = samples[Math.floor(samples.length / 2)];
    console.log(`JSON command round trip from the page (platform_info), median of ${samples.length}: ${median.toFixed(3)} ms`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
