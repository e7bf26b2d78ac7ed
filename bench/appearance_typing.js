'use strict';
// Key press to paint in a 200 KB document in rich mode, with a writing goal, a user font and 100
// custom CSS rules laid on, against the same page and document with none of them; the two are
// measured by turns, a burst each. Printed, never asserted.
const { launch } = require('../tests/e2e/harness');
const b = require('./support');

// Five pairs of nine keys, 45 figures a side.
const PAIRS = 5;
const KEYS_PER_BURST = 9;
const WARM_KEYS = 3;

// Rules of the kinds users write: headings, paragraphs, quotes, code and lists.
function customRules(n) {
  const rules = [];
  for (let i = 0; i < n; i++) {
    const pick = i % 5;
    if (pick === 0) rules.push(`.vditor-reset h${1 + (i % 6)} { letter-spacing: .0${i % 3}em; }`);
    else if (pick === 1) rules.push(`.vditor-reset p:nth-of-type(${i}n + 1) { text-indent: 0; }`);
    else if (pick === 2) rules.push(`.vditor-reset blockquote > p:first-child { color: #6${i % 10}6${i % 10}6${i % 10}; }`);
    else if (pick === 3) rules.push(`.vditor-reset li + li { margin-top: ${i % 4}px; }`);
    else rules.push(`.vditor-reset code.language-x${i} { color: #a${i % 10}3; }`);
  }
  return rules.join('\n');
}

async function measure(app) {
  await app.run(b.caretInMiddle('editorEl()'));
  await b.typeBurst(app, KEYS_PER_BURST);
  await app.waitFor(`return window.__lat.length >= ${KEYS_PER_BURST}`, { timeout: 30000 });
  return app.run('return window.__lat');
}

// Lays the three overlays on or takes them off, through the page's own setting road.
function overlays(app, on, css) {
  return app.runAsync(`const done = arguments[arguments.length - 1];
    const on = arguments[0];
    const goals = on ? { [activeTab.filePath]: 100000 } : {};
    setPref({ goals, fontFamily: on ? 'DejaVu Serif' : '', customCSS: on ? arguments[1] : '' }).then(() => {
      applyAppearance();
      renderGoal();
      requestAnimationFrame(() => requestAnimationFrame(() => done()));
    });`, [on, css]);
}

(async () => {
  const app = await launch({
    settings: { recent: ['x'], session: { tabs: [], active: 0 } },
    files: { 'k200.md': b.prose(200 * 1024) },
    args: ['k200.md'],
  });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor && !!activeTab.filePath', { timeout: 60000 });
    const css = customRules(100);
    // A few keys first, not counted, so the engine's first compilations are behind both.
    await app.run(b.caretInMiddle('editorEl()'));
    await b.typeBurst(app, WARM_KEYS);
    const none = [];
    const laid = [];
    for (let pair = 0; pair < PAIRS; pair++) {
      await overlays(app, false, css);
      none.push(...(await measure(app)));
      await overlays(app, true, css);
      laid.push(...(await measure(app)));
    }
    const [w50, n50, w90, n90] = [b.median(laid), b.median(none), b.percentile(laid, 90), b.percentile(none, 90)];
    console.log(`key to paint, rich mode, 200 KB, with a goal, a user font and 100 custom CSS rules: median ${b.ms(w50)} ` +
      `against ${b.ms(n50)} without, ${b.ratio(w50, n50, 1.1)}; 90th percentile ${b.ms(w90)} against ${b.ms(n90)}, ` +
      b.ratio(w90, n90, 1.1));
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
