'use strict';
// Folder sync on a folder of 2 000 files, 200 MB: the first upload to WebDAV against one curl
// process uploading the same files from a -K list after the folders' MKCOL; a run with nothing to
// do against `find -printf` plus one curl PROPFIND (Depth 1) per folder; a first run of another
// computer holding the same files against one curl process downloading them and `sha256sum`; the
// first upload to S3 against one curl process signing with --aws-sigv4. Printed, never asserted.
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('../tests/e2e/harness');
const { startWebDAV } = require('../tests/support/webdav_server');
const { startS3 } = require('../tests/support/s3_server');

const FOLDERS = 20;
const PER_FOLDER = 100;
const FILE_BYTES = 100 * 1000;
const RUN_LIMIT_MS = 30 * 60 * 1000;

const nowMs = () => Number(process.hrtime.bigint()) / 1e6;
const secs = (ms) => (ms / 1000).toFixed(1) + ' s';
const ratio = (a, b, goal) => `${(a / b).toFixed(2)}x (goal ${goal}x)`;

function run(cmd, args) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    p.stdout.on('data', (d) => out.push(d));
    p.stderr.on('data', (d) => err.push(d));
    p.on('error', reject);
    p.on('exit', (code) => (code === 0 ? resolve(Buffer.concat(out).toString('utf8')) : reject(new Error(`${cmd} exited ${code}: ${Buffer.concat(err)}`))));
  });
}

function makeFolder(dir) {
  const rels = [];
  for (let f = 0; f < FOLDERS; f++) {
    fs.mkdirSync(path.join(dir, 'part' + f), { recursive: true });
    for (let i = 0; i < PER_FOLDER; i++) {
      const rel = `part${f}/note ${i}.md`;
      fs.writeFileSync(path.join(dir, rel), crypto.randomBytes(FILE_BYTES));
      rels.push(rel);
    }
  }
  return rels;
}

const quote = (s) => '"' + s.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"';
const encRel = (rel) => rel.split('/').map(encodeURIComponent).join('/');

// A curl config file: one block per request, `next` between them, so one process sends them all.
async function curlK(blocks) {
  const file = path.join(os.tmpdir(), `penlume-bench-k-${process.pid}-${Date.now()}.txt`);
  fs.writeFileSync(file, blocks.map((b) => b.join('\n')).join('\nnext\n') + '\n');
  try {
    await run('curl', ['-s', '-S', '-f', '-o', '/dev/null', '-K', file]);
  } finally {
    fs.rmSync(file, { force: true });
  }
}

async function computer(dir, sync) {
  const app = await launch({ settings: { recent: ['x'], session: { tabs: [], active: 0 }, lastFolder: dir, sync: { auto: false, ...sync } } });
  await app.waitFor('return state.folder === arguments[0] && typeof runSync === "function"', { args: [dir] });
  return app;
}

// One manual run, timed inside the page; the run outlasts the driver's script limit, so it is polled.
async function timedRun(app) {
  await app.run(`window.__bench = null;
    const t = performance.now();
    runSync().then((s) => { window.__bench = { ms: performance.now() - t, stats: s ? { ...s } : null, error: syncState.error }; });`);
  const r = await app.waitFor('return window.__bench', { timeout: RUN_LIMIT_MS });
  if (r.error || !r.stats) throw new Error('the run failed: ' + r.error);
  return r;
}

async function webdavFigures(dir, rels) {
  const dav = await startWebDAV();
  const app = await computer(dir, { provider: 'webdav', url: dav.url, username: dav.user, password: dav.password, remoteDir: 'Penlume' });
  try {
    const first = await timedRun(app);
    if (first.stats.up !== rels.length) throw new Error('uploaded ' + first.stats.up);
    const user = quote(dav.user + ':' + dav.password);
    let t = nowMs();
    const folders = ['peer/', ...Array.from({ length: FOLDERS }, (_, f) => `peer/part${f}/`)];
    await curlK(folders.map((f) => ['request = "MKCOL"', 'user = ' + user, 'url = ' + quote(dav.url + f)]));
    await curlK(rels.map((rel) => ['user = ' + user, 'upload-file = ' + quote(path.join(dir, rel)), 'url = ' + quote(dav.url + 'peer/' + encRel(rel))]));
    const peerUpload = nowMs() - t;
    console.log(`first upload to WebDAV (${rels.length} files, ${(rels.length * FILE_BYTES) / 1e6} MB): page ${secs(first.ms)}; ` +
      `curl -K ${secs(peerUpload)}; ratio ${ratio(first.ms, peerUpload, 2)}`);

    const idle = await timedRun(app);
    if (idle.stats.up + idle.stats.down) throw new Error('a run with no change moved files');
    t = nowMs();
    await run('find', [dir, '-type', 'f', '-printf', '%P %s %T@\n']);
    for (const f of ['Penlume/', ...Array.from({ length: FOLDERS }, (_, i) => `Penlume/part${i}/`)]) {
      await run('curl', ['-s', '-S', '-f', '-o', '/dev/null', '-X', 'PROPFIND', '-H', 'Depth: 1', '-u', dav.user + ':' + dav.password, dav.url + f]);
    }
    const peerIdle = nowMs() - t;
    console.log(`a run with no change: page ${secs(idle.ms)}; find -printf + ${FOLDERS + 1} curl PROPFIND ${secs(peerIdle)}; ` +
      `ratio ${ratio(idle.ms, peerIdle, 1)}`);

    // Another computer with the same folder and no baseline: every file compared by its hash.
    const other = await computer(dir, { provider: 'webdav', url: dav.url, username: dav.user, password: dav.password, remoteDir: 'Penlume' });
    try {
      const compared = await timedRun(other);
      if (compared.stats.up + compared.stats.down + compared.stats.conflict) throw new Error('a comparison of equal files moved files');
      t = nowMs();
      await curlK(rels.map((rel) => ['user = ' + user, 'output = "/dev/null"', 'url = ' + quote(dav.url + 'Penlume/' + encRel(rel))]));
      await run('sha256sum', rels.map((rel) => path.join(dir, rel)));
      const peerCompare = nowMs() - t;
      console.log(`a first run against the same files there: page ${secs(compared.ms)}; curl -K GET + sha256sum ${secs(peerCompare)}; ` +
        `ratio ${(compared.ms / peerCompare).toFixed(2)}x`);
    } finally {
      await other.close();
    }
  } finally {
    await app.close();
    await dav.stop();
  }
}

async function s3Figure(dir, rels) {
  const s3 = await startS3({ buckets: ['bench'] });
  const app = await computer(dir, {
    provider: 's3', endpoint: s3.endpoint, region: s3.region, bucket: 'bench', accessKey: s3.accessKey, secretKey: s3.secretKey, prefix: 'Penlume',
  });
  try {
    const first = await timedRun(app);
    if (first.stats.up !== rels.length) throw new Error('uploaded ' + first.stats.up);
    // curl signs the payload hash it is given; the proxy checks it against the bytes.
    const hashes = rels.map((rel) => crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, rel))).digest('hex'));
    const t = nowMs();
    await curlK(rels.map((rel, i) => [
      `aws-sigv4 = "aws:amz:${s3.region}:s3"`,
      'user = ' + quote(s3.accessKey + ':' + s3.secretKey),
      'header = ' + quote('x-amz-content-sha256: ' + hashes[i]),
      'header = "Content-Type: application/octet-stream"',
      'upload-file = ' + quote(path.join(dir, rel)),
      'url = ' + quote(`${s3.endpoint}/bench/peer/${encRel(rel)}`),
    ]));
    const peer = nowMs() - t;
    const refused = s3.proxy.requests.filter((r) => r.verdict).length;
    if (refused) throw new Error(refused + ' requests refused by the signature check');
    console.log(`first upload to S3: page ${secs(first.ms)}; curl --aws-sigv4 -K ${secs(peer)}; ratio ${ratio(first.ms, peer, 2)}`);
  } finally {
    await app.close();
    await s3.stop();
  }
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-bench-sync-folder-'));
  try {
    const rels = makeFolder(dir);
    await webdavFigures(dir, rels);
    await s3Figure(dir, rels);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
