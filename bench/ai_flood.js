'use strict';
// The AI panel under answers far past the cap: 5 MB of paragraphs at full speed, 3 MB on one line,
// and a stream without end. For each, from the run to the painted end of its drawing: the longest
// gap between two animation frames and the editor's peak memory (PSS, all its processes), against
// the same figures for a 20 000-character answer. Printed, never asserted.
const { launch } = require('../tests/e2e/harness');
const { editorPid } = require('../tests/e2e/editor_support');
const { startAiServer } = require('../tests/support/ai_server');
const { treePss, sleep } = require('./support');

// Frames are timed in the page; the end is the run's end with no drawing left, two frames on.
const RUN = `const done = arguments[arguments.length - 1];
  const t = performance.now();
  let last = t;
  let longest = 0;
  const frame = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (aiState.job === null && !aiState.frame) {
      requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - t, longest, bytes: aiState.out.length })));
      return;
    }
    requestAnimationFrame(frame);
  };
  runAI(null, '写点什么');
  requestAnimationFrame(frame);`;

(async () => {
  const server = await startAiServer();
  const app = await launch({ settings: { ai: { provider: 'custom', baseUrl: server.url('/none/v1'), model: 'm' } } });
  try {
    await app.waitFor('return typeof activeTab !== "undefined" && !!activeTab && !!vditor && typeof runAI === "function"');
    const pid = editorPid(app);
    const cases = [['20 000 characters', 'bulk-2000-0-20000'], ['5 MB of paragraphs', 'big-5'], ['3 MB on one line', 'big-3-flat'], ['without end', 'flood']];
    // A first run warms the engine up, so the peer's figures are not its start-up.
    await app.run('state.settings.ai.baseUrl = arguments[0]; runCommand("ai");', [server.url('/' + cases[0][1] + '/v1')]);
    await app.runAsync(RUN);
    await app.run('closeAI()');
    let peer = null;
    for (const [label, script] of cases) {
      await app.run('state.settings.ai.baseUrl = arguments[0]; runCommand("ai");', [server.url('/' + script + '/v1')]);
      let peak = treePss(pid);
      let sampling = true;
      const sampler = (async () => {
        while (sampling) {
          peak = Math.max(peak, treePss(pid));
          await sleep(200);
        }
      })();
      const r = await app.runAsync(RUN);
      sampling = false;
      await sampler;
      const figures = { ...r, peak };
      const against = (x, y) => (peer ? `, ${(x / y).toFixed(2)}x the 20 000-character answer's (goal 3x)` : '');
      console.log(`AI panel, answer ${label}: run to the painted end ${r.ms.toFixed(0)} ms; longest frame ${r.longest.toFixed(0)} ms` +
        `${against(r.longest, peer && peer.longest)}; peak memory ${peak.toFixed(0)} MB${against(peak, peer && peer.peak)}`);
      if (!peer) peer = figures;
      await app.run('closeAI()');
    }
  } finally {
    await app.close();
    await server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
