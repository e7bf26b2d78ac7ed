'use strict';
// Sync stores: an S3 listing of 10 000 objects from the page (signing, the native raw request,
// XML parsing) against `curl --aws-sigv4` asking for the same pages one after another; and the
// page's sha256 of 50 MiB against sha256sum on the same bytes. Printed, never asserted.
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const aws4 = require('aws4');
const { launch } = require('../tests/e2e/harness');
const { startS3 } = require('../tests/support/s3_server');

const OBJECTS = 10000;
const HASH_BYTES = 50 * 1024 * 1024;
const RUNS = 3;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const nowMs = () => Number(process.hrtime.bigint()) / 1e6;

function run(cmd, args) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'ignore'] });
    const out = [];
    p.stdout.on('data', (d) => out.push(d));
    p.on('error', reject);
    p.on('exit', (code) => (code === 0 ? resolve(Buffer.concat(out).toString('utf8')) : reject(new Error(`${cmd} exited ${code}`))));
  });
}

function put(s3, key) {
  const url = new URL(s3.direct);
  const o = aws4.sign({ host: url.host, path: '/bench/' + encodeURIComponent(key), method: 'PUT', service: 's3', region: s3.region, body: 'x', headers: {} },
    { accessKeyId: s3.accessKey, secretAccessKey: s3.secretKey });
  return new Promise((resolve, reject) => {
    const req = http.request({ ...o, hostname: url.hostname, port: url.port }, (res) => res.resume().on('end', resolve));
    req.on('error', reject);
    req.end('x');
  });
}

// The same pages as the store asks for, each signed by curl itself; the query goes in sorted order,
// as curl 7.88 signs it as written.
async function curlList(s3) {
  let token = '';
  let keys = 0;
  for (;;) {
    const q = (token ? 'continuation-token=' + encodeURIComponent(token) + '&' : '') + 'list-type=2&max-keys=1000';
    const xml = await run('curl', ['-s', '--aws-sigv4', `aws:amz:${s3.region}:s3`, '--user', `${s3.accessKey}:${s3.secretKey}`,
      '-H', 'x-amz-content-sha256: ' + crypto.createHash('sha256').digest('hex'), `${s3.endpoint}/bench/?${q}`]);
    keys += (xml.match(/<Key>/g) || []).length;
    const next = /<NextContinuationToken>([^<]*)</.exec(xml);
    if (!/<IsTruncated>true</.test(xml) || !next) return keys;
    token = next[1];
  }
}

(async () => {
  const s3 = await startS3({ buckets: ['bench'] });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-bench-sync-'));
  const app = await launch();
  try {
    const keys = Array.from({ length: OBJECTS }, (_, i) => `f ${String(i).padStart(5, '0')}.md`);
    for (let i = 0; i < keys.length; i += 100) await Promise.all(keys.slice(i, i + 100).map((k) => put(s3, k)));
    await app.waitFor('return typeof makeStore === "function"');

    const settings = { provider: 's3', endpoint: s3.endpoint, bucket: 'bench', accessKey: s3.accessKey, secretKey: s3.secretKey, region: s3.region, prefix: '' };
    const page = [];
    const peer = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await app.runAsync(
        `const done = arguments[arguments.length - 1];
         const t = performance.now();
         makeStore(arguments[0]).list().then((m) => done({ ms: performance.now() - t, n: m.size }), (e) => done({ error: e.message }));`,
        [settings]
      );
      if (r.n !== OBJECTS) throw new Error('the page listed ' + (r.n ?? r.error));
      page.push(r.ms);
      const t = nowMs();
      const n = await curlList(s3);
      peer.push(nowMs() - t);
      if (n !== OBJECTS) throw new Error('curl listed ' + n);
    }
    console.log(`S3 list of ${OBJECTS} objects (10 pages): page ${median(page).toFixed(0)} ms; curl --aws-sigv4 ` +
      `${median(peer).toFixed(0)} ms; ratio ${(median(page) / median(peer)).toFixed(2)}x (goal 2x)`);

    const file = path.join(tmp, 'hash.bin');
    fs.writeFileSync(file, crypto.randomBytes(HASH_BYTES));
    const hashes = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await app.runAsync(
        `const done = arguments[arguments.length - 1];
         const data = new Uint8Array(arguments[0]);
         for (let o = 0; o < data.length; o += 65536) crypto.getRandomValues(data.subarray(o, o + 65536));
         const t = performance.now();
         sha256(data).then((h) => done({ ms: performance.now() - t, ok: h.length === 64 }));`,
        [HASH_BYTES]
      );
      hashes.push(r.ms);
    }
    const sums = [];
    for (let i = 0; i < RUNS; i++) {
      const t = nowMs();
      await run('sha256sum', [file]);
      sums.push(nowMs() - t);
    }
    console.log(`sha256 of 50 MiB: page ${median(hashes).toFixed(0)} ms; sha256sum ${median(sums).toFixed(0)} ms; ` +
      `ratio ${(median(hashes) / median(sums)).toFixed(2)}x (goal 3x)`);
  } finally {
    await app.close();
    await s3.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
