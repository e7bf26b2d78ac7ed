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
    // Measured once the editor has started, so the page's own start-up work does not interfere.
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab', { timeout: 30000 });
    await new Promise((r) => setTimeout(r, 1000));
    // The peer: a page file fetched through the shell's own scheme, with no command behind it.
    const means = await app.runAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         // The timer is coarsened to 1 ms, so each figure is the mean of 300 calls in a row.
         const mean = async (call) => {
           const t = performance.now();
           for (let i = 0; i < 300; i++) await call();
           return (performance.now() - t) / 300;
         };
         const command = await mean(() => window.__PENLUME__.invoke('platform_info'));
         const file = await mean(() => fetch('../build/icon.svg').then((r) => r.text()));
         done({ command, file });
       })();`
    );
    const ratio = means.file > 0 ? (means.command / means.file).toFixed(2) + 'x' : 'n/a';
    console.log(`JSON command round trip from the page (platform_info), mean of 300: ${means.command.toFixed(3)} ms; ` +
      `page file fetch ${means.file.toFixed(3)} ms; ratio ${ratio}`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
