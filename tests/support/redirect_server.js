'use strict';
// A loopback server that sends each request elsewhere, for tests of who follows a redirect:
//   /to/<status>/<address, URI-encoded>   that status with Location: the address (absolute or not)
//   anything else                          200 with "<method> <path> <body>"
// Every request is logged as {method, url, size}.
//
//   const s = await startRedirectServer({ log }); s.url('/to/307/' + encodeURIComponent(x)); await s.close();
//   or from a native test: node redirect_server.js [--log file]  -> prints {"port":N} on stdout
const fs = require('node:fs');
const http = require('node:http');
const { listenLoopback, serveFromCommandLine } = require('./listen');

function startRedirectServer({ log } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const entry = { method: req.method, url: req.url, size: body.length };
      requests.push(entry);
      if (log) fs.appendFileSync(log, JSON.stringify(entry) + '\n');
      const m = /^\/to\/(\d{3})\/([^?]*)/.exec(req.url);
      if (m) {
        res.writeHead(Number(m[1]), { Location: decodeURIComponent(m[2]), 'Content-Type': 'text/plain' });
        return res.end('moved');
      }
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end(`${req.method} ${req.url} ${body.toString('utf8')}`);
    });
  });
  return listenLoopback(server, { requests });
}

module.exports = { startRedirectServer };

if (require.main === module) serveFromCommandLine(startRedirectServer);
