'use strict';
// A real WebDAV server for tests: apache2 with mod_dav and mod_dav_fs, from a config of its own in
// a temporary folder, Basic authentication from an htpasswd file, on 127.0.0.1 only.
//
//   const dav = await startWebDAV({ user: 'u', password: 'p' });
//   dav.url ('http://127.0.0.1:N/dav/'), dav.user, dav.password, dav.root (the served folder),
//   dav.pid; await dav.stop()
//   or from a native test: node webdav_server.js  -> prints {"url", "user", "password", "root", "pid"}
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const MODULES = '/usr/lib/apache2/modules';
const START_LIMIT_MS = 20000;

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    sock.once('connect', () => {
      sock.destroy();
      resolve(true);
    });
    sock.once('error', () => resolve(false));
  });
}

// Apache drops to www-data when started as root; the folders it writes must then be its own.
function runAs() {
  if (process.getuid() !== 0) return null;
  const uid = Number(execFileSync('id', ['-u', 'www-data'], { encoding: 'utf8' }));
  const gid = Number(execFileSync('id', ['-g', 'www-data'], { encoding: 'utf8' }));
  return { uid, gid };
}

function config(dir, port, who) {
  const mod = (name, file) => `LoadModule ${name}_module ${MODULES}/mod_${file || name}.so`;
  return [
    `ServerRoot "${dir}"`,
    `PidFile "${dir}/apache.pid"`,
    `DefaultRuntimeDir "${dir}/run"`,
    `ErrorLog "${dir}/error.log"`,
    'LogLevel warn',
    `Listen 127.0.0.1:${port}`,
    'ServerName 127.0.0.1',
    mod('mpm_prefork'),
    mod('authn_core'),
    mod('authn_file'),
    mod('authz_core'),
    mod('authz_user'),
    mod('auth_basic'),
    mod('dav'),
    mod('dav_fs'),
    ...(who ? ['User www-data', 'Group www-data'] : []),
    'StartServers 2',
    'MaxRequestWorkers 16',
    `DavLockDB "${dir}/lock/DavLock"`,
    `DocumentRoot "${dir}/www"`,
    `<Directory "${dir}/www">`,
    '  Require all denied',
    '</Directory>',
    `<Directory "${dir}/www/dav">`,
    '  Dav On',
    '  AuthType Basic',
    '  AuthName "penlume-test"',
    `  AuthUserFile "${dir}/htpasswd"`,
    '  Require valid-user',
    '</Directory>',
    '',
  ].join('\n');
}

function exited(proc) {
  return new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) resolve();
    else proc.once('exit', () => resolve());
  });
}

async function startWebDAV({ user = 'penlume', password = 'secret-密码' } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-webdav-'));
  // www-data must reach the served folder through the temporary one.
  fs.chmodSync(dir, 0o755);
  const root = path.join(dir, 'www', 'dav');
  for (const d of [root, path.join(dir, 'lock'), path.join(dir, 'run')]) fs.mkdirSync(d, { recursive: true });
  const who = runAs();
  if (who) for (const d of [root, path.join(dir, 'lock')]) fs.chownSync(d, who.uid, who.gid);
  execFileSync('htpasswd', ['-cb', path.join(dir, 'htpasswd'), user, password], { stdio: 'ignore' });

  const port = await freePort();
  const conf = path.join(dir, 'apache.conf');
  fs.writeFileSync(conf, config(dir, port, who));
  // Its own session: the prefork parent signals its whole process group when it stops.
  const proc = spawn('setsid', ['apache2', '-f', conf, '-DFOREGROUND'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const end = Date.now() + START_LIMIT_MS;
  while (!(await canConnect(port))) {
    if (proc.exitCode !== null || Date.now() > end) {
      const log = stderr + (fs.existsSync(path.join(dir, 'error.log')) ? fs.readFileSync(path.join(dir, 'error.log'), 'utf8') : '');
      proc.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true, force: true });
      throw new Error('apache2 did not start\n' + log);
    }
    await new Promise((r) => setTimeout(r, 20));
  }

  const stop = async () => {
    try {
      process.kill(proc.pid, 'SIGTERM');
    } catch {}
    const timer = setTimeout(() => {
      try {
        process.kill(-proc.pid, 'SIGKILL');
      } catch {}
    }, 5000);
    await exited(proc);
    clearTimeout(timer);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return { url: `http://127.0.0.1:${port}/dav/`, port, user, password, root, pid: proc.pid, stop };
}

module.exports = { startWebDAV };

if (require.main === module) {
  startWebDAV().then((dav) => {
    process.stdout.write(JSON.stringify({ url: dav.url, user: dav.user, password: dav.password, root: dav.root, pid: dav.pid }) + '\n');
    const quit = () => dav.stop().then(() => process.exit(0));
    process.on('SIGTERM', quit);
    process.on('SIGINT', quit);
  });
}
