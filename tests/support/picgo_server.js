'use strict';
// A loopback stand-in for a PicGo / PicList server: POST /<mode>/upload with {"list": [path]}
// reads the named file itself, as the real one does, and answers as the mode says:
//   ok              {success: true, result: [URL]}; the URL serves the file's bytes (GET /files/...)
//   ok-object       the same URL as result {"0": URL}
//   spaced          success with a URL holding a blank
//   fail            {success: false, message: "图床拒绝了"};  fail-bare  {success: false}
//   html500         a 500 HTML page
//   slow-<ms>       ok after that many milliseconds
//   stalled         never answers;  endless  a body that never ends;  nested  100 000 nested arrays
// Every request is recorded (method, url, headers, body, and the sha256 of the file it read).
//
//   const s = await startPicgoServer({ log }); s.url('/ok/upload'); s.requests; await s.close();
//   or from a native test: node picgo_server.js [--log file]  -> prints {"port":N} on stdout
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { listenLoopback, serveFromCommandLine } = require('./listen');

function startPicgoServer({ log } = {}) {
  const requests = [];
  const stored = new Map();
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const entry = { method: req.method, url: req.url, headers: req.headers, body };
      const [mode] = req.url.split('/').filter(Boolean);
      let file = null;
      if (req.method === 'POST') {
        try {
          const named = JSON.parse(body).list[0];
          file = fs.readFileSync(named);
          entry.sha256 = crypto.createHash('sha256').update(file).digest('hex');
          entry.file = named;
        } catch (e) {
          entry.readError = String(e.message);
        }
      }
      requests.push(entry);
      if (log) fs.appendFileSync(log, JSON.stringify(entry) + '\n');
      answer(req, res, mode, file, entry.file, stored);
    });
  });
  return listenLoopback(server, { requests });
}

function json(res, status, value) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(typeof value === 'string' ? value : JSON.stringify(value));
}

function answer(req, res, mode, file, named, stored) {
  if (req.method === 'GET' && mode === 'files') {
    const bytes = stored.get(req.url);
    if (!bytes) return json(res, 404, { error: 'no such file' });
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    return res.end(bytes);
  }
  const served = () => {
    if (!file) return json(res, 200, { success: false, message: 'cannot read the file' });
    const at = `/files/${encodeURIComponent(path.basename(named))}`;
    stored.set(at, file);
    return `http://127.0.0.1:${req.socket.localPort}${at}`;
  };
  const slow = /^slow-(\d+)$/.exec(mode || '');
  if (slow) {
    setTimeout(() => {
      const url = served();
      if (url) json(res, 200, { success: true, result: [url] });
    }, Number(slow[1]));
    return;
  }
  switch (mode) {
    case 'ok':
    case 'ok-object': {
      const url = served();
      if (url) json(res, 200, { success: true, result: mode === 'ok' ? [url] : { 0: url } });
      return;
    }
    case 'spaced':
      return json(res, 200, { success: true, result: ['http://127.0.0.1/a b.png'] });
    case 'fail':
      return json(res, 200, { success: false, message: '图床拒绝了' });
    case 'fail-bare':
      return json(res, 200, { success: false });
    case 'html500':
      res.writeHead(500, { 'Content-Type': 'text/html' });
      return res.end('<html><body>Internal Server Error</body></html>');
    case 'stalled':
      return;
    case 'endless': {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      const piece = '['.repeat(64 * 1024);
      const more = () => {
        while (res.write(piece));
        res.once('drain', more);
      };
      res.on('close', () => res.removeAllListeners('drain'));
      return more();
    }
    case 'nested':
      return json(res, 200, '{"success":true,"result":' + '['.repeat(100000) + ']'.repeat(100000) + '}');
    default:
      return json(res, 404, { error: 'no such mode' });
  }
}

module.exports = { startPicgoServer };

if (require.main === module) serveFromCommandLine(startPicgoServer);
