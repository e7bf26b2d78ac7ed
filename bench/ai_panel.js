'use strict';
// The AI panel drawing a streamed answer: a 20 000-character answer in 2000 deltas from the run to the
// painted end, against the same stream to a listener that does nothing, in the same window.
// Printed, never asserted.
const { launch } = require('../tests/e2e/harness');
const { startAiServer } = require('../tests/support/ai_server');

const DELTAS = 2000;
// 20 000 characters of prose ending in a blank line, which the drawn answer leaves out.
const CHARS = 20000;
const RUNS = 5;
const GOAL = 1.3;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Both sides end the same way: the end event, then two frames painted; the panel's after its
// drawing is complete.
const PANEL = `const done = arguments[arguments.length - 1];
  const t = performance.now();
  let ended = false;
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - t, text: cleanAI(aiState.out).length })));
  const drawn = () => (aiState.frame ? requestAnimationFrame(drawn) : painted());
  window.api.on('ai-done', () => {
    if (ended || aiState.job !== null) return;
    ended = true;
    drawn();
  });
  runAI(null, '写点什么');`;

const EMPTY = `const done = arguments[arguments.length - 1];
  const id = 'bench-' + Math.random();
  const t = performance.now();
  let chars = 0;
  window.api.on('ai-chunk', (i, text) => { if (i === id) chars += text.length; });
  window.api.on('ai-done', (i) => {
    if (i === id) requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - t, chars })));
  });
  window.api.aiChat({ id, baseUrl: arguments[0], model: 'm', messages: [] });`;

(async () => {
  const server = await startAiServer();
  const app = await launch({ settings: { ai: { provider: 'custom', baseUrl: server.url('/none/v1'), model: 'm' } } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor && typeof runAI === "function"');
    for (const [label, pace] of [['sent at once', 0], ['paced over 1 s', 1000]]) {
      const base = server.url(`/bulk-${DELTAS}-${pace}-${CHARS}/v1`);
      await app.run('state.settings.ai.baseUrl = arguments[0]; runCommand("ai");', [base]);
      const panel = [];
      const empty = [];
      for (let run = 0; run < RUNS; run++) {
        const drawn = await app.runAsync(PANEL);
        if (drawn.text !== CHARS - 2) throw new Error(`the panel drew ${drawn.text} characters`);
        panel.push(drawn.ms);
        const heard = await app.runAsync(EMPTY, [base]);
        if (heard.chars !== CHARS) throw new Error(`the empty listener got ${heard.chars} of ${CHARS} characters`);
        empty.push(heard.ms);
      }
      const a = median(panel);
      const b = median(empty);
      console.log(`AI panel, 20 000-character answer as ${DELTAS} deltas ${label}: run to the painted end ${a.toFixed(0)} ms; ` +
        `same stream to an empty listener ${b.toFixed(0)} ms; ratio ${(a / b).toFixed(2)}x (goal ${GOAL}x)`);
    }
  } finally {
    await app.close();
    await server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
