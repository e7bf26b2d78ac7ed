'use strict';
// An HTTPS server on 127.0.0.1 whose certificate nobody signed: clients that check
// certificates must refuse it. The key is made fresh for each start.
//   node self_signed_server.js  -> prints {"port":N} on stdout
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');

function selfSignedPair() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-tls-'));
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-subj', '/CN=localhost', '-days', '1'], { stdio: 'ignore' });
  const pair = { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
  fs.rmSync(dir, { recursive: true, force: true });
  return pair;
}

function startSelfSignedServer() {
  const server = https.createServer(selfSignedPair(), (req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end('{"data":[]}');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ port: server.address().port, close: () => server.close() }));
  });
}

module.exports = { startSelfSignedServer };

if (require.main === module) {
  startSelfSignedServer().then((s) => process.stdout.write(JSON.stringify({ port: s.port }) + '\n'));
}
