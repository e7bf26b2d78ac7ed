'use strict';
// A 50 MB save from the page, through the page's own save: how long the native main thread
// went without returning to its loop, and the longest gap between the page's animation frames
// meanwhile, each against the save's own time. Printed, never asserted.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('../tests/e2e/harness');
const { started, editorPid } = require('../tests/e2e/editor_support');

const SIZE_MB = 50;

// The native main thread's entries into and returns from its loop's wait, traced by perf; the
// longest time from a return to the next entry is the longest the loop was held. Nothing
// when perf is missing.
function traceLoopWaits(pid) {
  const out = path.join(os.tmpdir(), `penlume-loop-${pid}.data`);
  const events = ['sys_enter_poll', 'sys_exit_poll', 'sys_enter_ppoll', 'sys_exit_ppoll'].flatMap((e) => ['-e', 'syscalls:' + e]);
  const perf = spawn('perf', ['record', '-q', '-k', 'CLOCK_MONOTONIC', ...events, '-t', String(pid), '-o', out], { stdio: 'ignore' });
  const ready = new Promise((resolve) => {
    perf.once('error', () => resolve(false));
    // perf writes its header once the events are on.
    const check = () => (perf.exitCode !== null ? resolve(false) : fs.existsSync(out) ? resolve(true) : setTimeout(check, 20));
    check();
  });
  return {
    ready,
    async longestGapMs() {
      if (perf.exitCode === null) perf.kill('SIGINT');
      await new Promise((resolve) => (perf.exitCode !== null ? resolve() : perf.once('exit', resolve)));
      if (!fs.existsSync(out)) return null;
      const lines = execFileSync('perf', ['script', '-i', out, '-F', 'time,event'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      fs.rmSync(out, { force: true });
      let held = null, back = null;
      for (const line of lines.split('\n')) {
        const m = /([0-9.]+):\s+syscalls:sys_(enter|exit)_/.exec(line);
        if (!m) continue;
        const t = parseFloat(m[1]);
        if (m[2] === 'exit') back = t;
        else if (back !== null) held = Math.max(held || 0, t - back);
      }
      return held === null ? null : held * 1000;
    },
  };
}

(async () => {
  const app = await launch();
  try {
    await started(app);
    const trace = traceLoopWaits(editorPid(app));
    const traced = await trace.ready;
    const page = await app.runAsync(
      `const done = arguments[arguments.length - 1];
       // Joined from lines, as the editor gives its text: a text made by repeat is a rope, and its
       // first read, inside the save, would flatten all of it at once.
       const line = '# 标题\\n' + '正文 text '.repeat(60);
       const content = Array.from({ length: Math.ceil(arguments[1] * 1048576 / 1000) }, () => line).join('\\n').slice(0, arguments[1] * 1048576);
       const box = document.createElement('div');
       box.style.cssText = 'position:fixed;top:0;left:0;width:20px;height:20px;background:red;z-index:99999';
       document.body.appendChild(box);
       // Gaps count from the frame the save starts in: those before it are the making of the text.
       let last = 0, gap = 0, running = true, saving = false, frames = 0;
       const tick = (t) => {
         if (saving) {
           gap = Math.max(gap, t - last);
           frames++;
         }
         last = t;
         box.style.transform = 'translateX(' + (Math.round(t / 16) % 400) + 'px)';
         if (running) requestAnimationFrame(tick);
       };
       requestAnimationFrame(tick);
       requestAnimationFrame(() => requestAnimationFrame(async () => {
         saving = true;
         const t0 = performance.now();
         const saved = await window.api.save({ filePath: arguments[0], content, manual: true });
         const saveMs = performance.now() - t0;
         running = false;
         box.remove();
         done({ saveMs, gap, frames, ok: !!saved });
       }));`,
      [app.path('big.md'), SIZE_MB]
    );
    const stall = traced ? await trace.longestGapMs() : null;
    if (!page.ok) throw new Error('the save failed');
    const share = (x) => (page.saveMs > 0 ? ((x / page.saveMs) * 100).toFixed(1) + '% of the save' : 'n/a');
    console.log(`${SIZE_MB} MB save from the page: ${page.saveMs.toFixed(0)} ms; ` +
      (stall === null ? 'main-thread stall not measured (perf missing); '
        : `longest main-thread stall ${stall.toFixed(1)} ms (goal 50 ms), ${share(stall)}; `) +
      `longest animation frame gap ${page.gap.toFixed(1)} ms (goal 100 ms), ${share(page.gap)}, over ${page.frames} frames`);
  } finally {
    await app.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
