'use strict';
// The AI stream from the page's call to its ai-done, against `curl -N` reading the same stream
// from the same loopback server; and 200 model lists in a row against one curl fetching 200
// URLs. Printed, never asserted.
const { spawn } = require('node:child_process');
const { launch } = require('../tests/e2e/harness');
const { startAiServer } = require('../tests/support/ai_server');

const DELTAS = 10000;
// The server's filler: about 1 MB of stream, less each event's framing.
const CHARS = DELTAS * (Math.floor((1 << 20) / DELTAS) - 40);

function curlMs(args) {
  const t = process.hrtime.bigint();
  return new Promise((resolve, reject) => {
    const p = spawn('curl', ['-s', '-N', ...args], { stdio: 'ignore' });
    p.on('error', reject);
    p.on('exit', () => resolve(Number(process.hrtime.bigint() - t) / 1e6));
  });
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  const server = await startAiServer();
  const app = await launch();
  try {
    await app.waitFor('return !!(window.api && window.api.aiChat)');
    for (const [label, pace, goal] of [['sent at once', 0, 10], ['paced over 2 s', 2000, 1.1]]) {
      const base = server.url(`/bulk-${DELTAS}-${pace}/v1`);
      const page = [];
      const peer = [];
      for (let run = 0; run < 3; run++) {
        const r = await app.runAsync(
          `const done = arguments[arguments.length - 1];
           const id = 'bench-' + Math.random();
           let chars = 0;
           const t = performance.now();
           window.api.on('ai-chunk', (i, text) => { if (i === id) chars += text.length; });
           window.api.on('ai-done', (i) => { if (i === id) done({ ms: performance.now() - t, chars }); });
           window.api.aiChat({ id, baseUrl: arguments[0], model: 'm', messages: [] });`,
          [base]
        );
        if (r.chars !== CHARS) throw new Error(`the page got ${r.chars} of ${CHARS} characters`);
        page.push(r.ms);
        peer.push(await curlMs(['-o', '/dev/null', '-X', 'POST', '-d', '{}', base + '/chat/completions']));
      }
      const a = median(page);
      const b = median(peer);
      console.log(`AI stream, 1 MB as ${DELTAS} deltas ${label}: ai_chat to the page's ai-done ${a.toFixed(0)} ms; ` +
        `curl -N ${b.toFixed(0)} ms; ratio ${(a / b).toFixed(2)}x (goal ${goal}x)`);
    }
    const models = server.url('/openai/v1');
    const connectsBefore = server.connects();
    const listMs = await app.runAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const t = performance.now();
         for (let i = 0; i < 200; i++) await window.api.aiModels({ baseUrl: arguments[0], apiKey: '' });
         done(performance.now() - t);
       })();`,
      [models]
    );
    // Counted on the server: lists that reuse the pooled connection open one at most.
    const listConnects = server.connects() - connectsBefore;
    const urls = [];
    for (let i = 0; i < 200; i++) urls.push(models + '/models', '-o', '/dev/null');
    const curlList = await curlMs(urls);
    console.log(`200 ai_models in a row from the page: ${listMs.toFixed(0)} ms; one curl fetching 200 URLs ` +
      `${curlList.toFixed(0)} ms; ratio ${(listMs / curlList).toFixed(2)}x (goal 3x); connections the lists opened: ${listConnects}`);
  } finally {
    await app.close();
    await server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
