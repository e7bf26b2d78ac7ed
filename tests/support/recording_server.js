'use strict';
// A loopback HTTP server that serves fixed answers and records every request it gets, for tests
// that must show what a page did or did not fetch.
//
//   const server = await startRecordingServer({ '/pic.png': { type: 'image/png', body: bytes } });
//   (or a function from the path to such an answer, undefined for 404)
//   server.url('/pic.png'); server.requests -> [{ method, path, body }]; await server.close();
const http = require('node:http');
const { listenLoopback } = require('./listen');

function startRecordingServer(routes = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const path = req.url;
      requests.push({ method: req.method, path, body: Buffer.concat(chunks).toString('utf8') });
      const bare = path.split('?')[0];
      const route = typeof routes === 'function' ? routes(bare) : routes[bare];
      if (!route) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not found');
        return;
      }
      res.writeHead(200, { 'Content-Type': route.type, 'Access-Control-Allow-Origin': '*' });
      res.end(route.body);
    });
  });
  return listenLoopback(server, { requests });
}

module.exports = { startRecordingServer };
