'use strict';
// S3 for tests: s3rver 3.7.1 in its own node process (with the legacy OpenSSL provider, without
// which truncated listings fail) on 127.0.0.1, behind our SigV4-checking proxy, since s3rver checks
// no V4 signature. Virtual-host requests go to <bucket>.s3.localhost:<port> (curl resolves
// .localhost names to loopback itself).
//
//   const s3 = await startS3({ buckets: ['notes'] });
//   s3.endpoint ('http://127.0.0.1:N', path style), s3.vhostEndpoint ('http://s3.localhost:N'),
//   s3.accessKey, s3.secretKey ('S3RVER'), s3.region, s3.dir (s3rver's data), s3.direct (s3rver itself),
//   s3.proxy (setClockOffset, requests), s3.pid; await s3.stop()
//   s3.urlFor(endpoint) -> the same endpoint on another port (to put a fault proxy in between)
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startSigV4Proxy } = require('./sigv4_proxy');

const S3RVER = path.join(__dirname, '..', '..', 'node_modules', 's3rver', 'bin', 's3rver.js');
const KEY = 'S3RVER';
const START_LIMIT_MS = 20000;

function exited(proc) {
  return new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) resolve();
    else proc.once('exit', () => resolve());
  });
}

function startS3rver(dir, buckets) {
  const args = ['--openssl-legacy-provider', S3RVER, '-d', dir, '-a', '127.0.0.1', '-p', '0', '-s', '--service-endpoint', 'localhost'];
  for (const b of buckets) args.push('--configure-bucket', b);
  const proc = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error('s3rver did not start\n' + err));
    }, START_LIMIT_MS);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /listening on [\d.]+:(\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ proc, port: Number(m[1]) });
      }
    });
    proc.stderr.on('data', (d) => (err += d));
    proc.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`s3rver exited with ${code}\n${err}`));
    });
  });
}

async function startS3({ buckets = ['penlume'] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-s3-'));
  const { proc, port } = await startS3rver(dir, buckets);
  let proxy;
  try {
    proxy = await startSigV4Proxy({ upstream: `http://127.0.0.1:${port}`, keys: { [KEY]: KEY } });
  } catch (e) {
    proc.kill('SIGKILL');
    throw e;
  }
  const stop = async () => {
    await proxy.close();
    try {
      process.kill(proc.pid, 'SIGKILL');
    } catch {}
    await exited(proc);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return {
    endpoint: proxy.url,
    vhostEndpoint: `http://s3.localhost:${proxy.port}`,
    urlFor: (endpoint, otherPort) => endpoint.replace(/:\d+$/, ':' + otherPort),
    direct: `http://127.0.0.1:${port}`,
    accessKey: KEY,
    secretKey: KEY,
    region: 'us-east-1',
    buckets,
    dir,
    proxy,
    pid: proc.pid,
    stop,
  };
}

module.exports = { startS3 };

if (require.main === module) {
  startS3().then((s3) => {
    process.stdout.write(JSON.stringify({ endpoint: s3.endpoint, vhostEndpoint: s3.vhostEndpoint, pid: s3.pid, dir: s3.dir }) + '\n');
    const quit = () => s3.stop().then(() => process.exit(0));
    process.on('SIGTERM', quit);
    process.on('SIGINT', quit);
  });
}
