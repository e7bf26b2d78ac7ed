'use strict';
// A loopback reverse proxy that injects faults in front of a test server (WebDAV or S3). Requests
// pass unchanged (the Host header too, so signatures still hold) unless a rule matches.
//
//   const f = await startFaultProxy({ upstream: 'http://127.0.0.1:N' });
//   f.url, f.port; f.set([rule, ...]); f.add(rule); f.clear(); f.hits ([{ method, path, rule }]); await f.close()
//   while running, also: POST <f.url>/__faults with a JSON list of rules, DELETE <f.url>/__faults
//
// A rule matches by `method` (exact, or absent for any), `path` (the raw path without the query,
// exact), `pathPrefix`, `query` (a text the raw query must contain) and `header` (a request header
// name that must be present); `times` limits how often it fires. What it does:
//   status (+ body, headers)  answer at once, nothing forwarded (500, 507, 403, 404, a 200 "Error")
//   delayMs                    wait that long before forwarding
//   cutAt                      forward, send the reply's first cutAt body bytes, then break the connection
//   truncateXml                forward, answer the first truncateXml body bytes as a complete reply
//   injectHrefs                forward, add a file response for each href to a multistatus reply
const http = require('node:http');
const { forwardRequest } = require('./forward_request');

const CONTROL = '/__faults';

function matches(rule, req, rawPath, rawQuery) {
  if (rule.times !== undefined && rule.times <= 0) return false;
  if (rule.method && rule.method !== req.method) return false;
  if (rule.path !== undefined && rule.path !== rawPath) return false;
  if (rule.pathPrefix !== undefined && !rawPath.startsWith(rule.pathPrefix)) return false;
  if (rule.query !== undefined && !rawQuery.includes(rule.query)) return false;
  if (rule.header && req.headers[rule.header.toLowerCase()] === undefined) return false;
  return true;
}

const escXml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

function withHrefs(xml, hrefs) {
  const close = /<\/([\w.-]+:)?multistatus>\s*$/.exec(xml);
  if (!close) return xml;
  const p = close[1] || '';
  const extra = hrefs
    .map((href) => `<${p}response><${p}href>${escXml(href)}</${p}href><${p}propstat><${p}prop><${p}resourcetype/>` +
      `<${p}getcontentlength>1</${p}getcontentlength></${p}prop><${p}status>HTTP/1.1 200 OK</${p}status></${p}propstat></${p}response>`)
    .join('');
  return xml.slice(0, close.index) + extra + xml.slice(close.index);
}

// Reply headers without the framing ones, which the proxy sets itself for a changed body.
function plainHeaders(raw) {
  const out = [];
  for (let i = 0; i < raw.length; i += 2) {
    if (!/^(content-length|transfer-encoding|connection|keep-alive)$/i.test(raw[i])) out.push(raw[i], raw[i + 1]);
  }
  return out;
}

function startFaultProxy({ upstream }) {
  const target = new URL(upstream);
  let rules = [];
  const hits = [];

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      const q = req.url.indexOf('?');
      const rawPath = q < 0 ? req.url : req.url.slice(0, q);
      const rawQuery = q < 0 ? '' : req.url.slice(q + 1);
      if (rawPath === CONTROL) {
        try {
          if (req.method === 'POST') rules = JSON.parse(body.toString('utf8'));
          else if (req.method === 'DELETE') rules = [];
        } catch (e) {
          res.writeHead(400);
          return res.end(String(e.message));
        }
        res.writeHead(204);
        return res.end();
      }
      const rule = rules.find((r) => matches(r, req, rawPath, rawQuery));
      hits.push({ method: req.method, path: req.url, headers: req.headers, rule: rule || null });
      if (rule && rule.times !== undefined) rule.times--;

      if (rule && rule.status !== undefined) {
        const text = Buffer.from(rule.body || '', 'utf8');
        res.writeHead(rule.status, { 'Content-Length': text.length, ...(rule.headers || {}) });
        return res.end(text);
      }
      if (rule && rule.delayMs) await new Promise((r) => setTimeout(r, rule.delayMs));

      const reshapes = rule && (rule.cutAt !== undefined || rule.truncateXml !== undefined || rule.injectHrefs);
      forwardRequest(target, req, body, (answer) => {
        if (!reshapes) {
          res.writeHead(answer.statusCode, answer.rawHeaders);
          return answer.pipe(res);
        }
        const parts = [];
        answer.on('data', (c) => parts.push(c));
        answer.on('end', () => {
          let reply = Buffer.concat(parts);
          if (rule.cutAt !== undefined) {
            // Announce the whole body, send a piece, then drop the connection: a broken transfer.
            res.writeHead(answer.statusCode, [...plainHeaders(answer.rawHeaders), 'Content-Length', String(reply.length)]);
            res.write(reply.subarray(0, rule.cutAt), () => res.destroy());
            return;
          }
          if (rule.injectHrefs) reply = Buffer.from(withHrefs(reply.toString('utf8'), rule.injectHrefs), 'utf8');
          if (rule.truncateXml !== undefined) reply = reply.subarray(0, rule.truncateXml);
          res.writeHead(answer.statusCode, [...plainHeaders(answer.rawHeaders), 'Content-Length', String(reply.length)]);
          res.end(reply);
        });
      }, () => res.destroy());
    });
  });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        url: `http://127.0.0.1:${port}`,
        hits,
        set: (list) => (rules = list.map((r) => ({ ...r }))),
        add: (rule) => rules.push({ ...rule }),
        clear: () => (rules = []),
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

module.exports = { startFaultProxy };

if (require.main === module) {
  const upstream = process.argv[2];
  startFaultProxy({ upstream }).then((f) => {
    process.stdout.write(JSON.stringify({ url: f.url, port: f.port }) + '\n');
    process.on('SIGTERM', () => f.close().then(() => process.exit(0)));
  });
}
