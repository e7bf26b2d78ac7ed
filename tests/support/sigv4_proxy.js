'use strict';
// A loopback reverse proxy that checks AWS Signature Version 4 as S3 does before it passes a
// request on: s3rver checks no V4 signature itself. The signature is recomputed from the request
// as received (raw path, the query decoded and re-encoded in sorted order, the signed headers, the
// body's real SHA-256), and the date must lie within 15 minutes of the proxy's clock plus an
// offset the test may set. Failures are answered with S3's own error documents.
//
//   const p = await startSigV4Proxy({ upstream: 'http://127.0.0.1:N', keys: { S3RVER: 'S3RVER' } });
//   p.url, p.port, p.requests ([{ method, path, headers, verdict }]), p.setClockOffset(ms); await p.close()
//   verifySigV4({ method, path, headers, body }, { keys, now }) -> null when good, else { status, code, message }
const crypto = require('node:crypto');
const http = require('node:http');
const { forwardRequest } = require('./forward_request');

const SKEW_MS = 15 * 60 * 1000;
const EMPTY_HASH = crypto.createHash('sha256').digest('hex');

const sha256Hex = (data) => crypto.createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

// RFC 3986 unreserved characters stay, everything else is %XX of its UTF-8 bytes.
function uriEncode(text) {
  return Buffer.from(text, 'utf8')
    .toString('latin1')
    .replace(/[^A-Za-z0-9\-_.~]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
}

function canonicalQuery(raw) {
  if (!raw) return '';
  return raw
    .split('&')
    .filter(Boolean)
    .map((pair) => {
      const eq = pair.indexOf('=');
      const name = eq < 0 ? pair : pair.slice(0, eq);
      const value = eq < 0 ? '' : pair.slice(eq + 1);
      return [uriEncode(decodeURIComponent(name)), uriEncode(decodeURIComponent(value))];
    })
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0))
    .map(([n, v]) => n + '=' + v)
    .join('&');
}

// Headers as name (lower case) -> list of values, from node's raw pairs or a plain object.
function headerLists(headers) {
  const out = new Map();
  const add = (name, value) => {
    const key = name.toLowerCase();
    if (!out.has(key)) out.set(key, []);
    out.get(key).push(String(value));
  };
  if (Array.isArray(headers)) for (let i = 0; i < headers.length; i += 2) add(headers[i], headers[i + 1]);
  else for (const [name, value] of Object.entries(headers)) add(name, value);
  return out;
}

function parseAuthorization(text) {
  const m = /^AWS4-HMAC-SHA256\s+(.*)$/.exec(text || '');
  if (!m) return null;
  const parts = {};
  for (const piece of m[1].split(',')) {
    const eq = piece.indexOf('=');
    if (eq > 0) parts[piece.slice(0, eq).trim()] = piece.slice(eq + 1).trim();
  }
  const cred = (parts.Credential || '').split('/');
  if (cred.length !== 5 || cred[4] !== 'aws4_request' || !parts.SignedHeaders || !/^[0-9a-f]{64}$/.test(parts.Signature || '')) {
    return null;
  }
  return {
    accessKey: cred[0],
    date: cred[1],
    region: cred[2],
    service: cred[3],
    signedHeaders: parts.SignedHeaders.split(';'),
    signature: parts.Signature,
  };
}

function amzTime(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : NaN;
}

const fail = (status, code, message) => ({ status, code, message });

// `path` is the request target as received (path and query, still encoded).
function verifySigV4({ method, path, headers, body }, { keys, now = Date.now() }) {
  const lists = headerLists(headers);
  const one = (name) => (lists.has(name) ? lists.get(name).join(',') : undefined);
  const auth = one('authorization');
  if (!auth) return fail(403, 'AccessDenied', 'Access Denied');
  const a = parseAuthorization(auth);
  if (!a) return fail(400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed.');
  if (!Object.prototype.hasOwnProperty.call(keys, a.accessKey)) {
    return fail(403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.');
  }
  const amzDate = one('x-amz-date');
  const at = amzTime(amzDate);
  if (Number.isNaN(at)) return fail(403, 'AccessDenied', 'AWS authentication requires a valid Date or x-amz-date header');
  if (Math.abs(at - now) > SKEW_MS) {
    return fail(403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.');
  }
  if (a.date !== amzDate.slice(0, 8)) {
    return fail(400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed; the date of the credential does not match x-amz-date.');
  }
  const signed = new Set(a.signedHeaders);
  const unsigned = [...lists.keys()].filter((n) => n.startsWith('x-amz-') && !signed.has(n));
  if (!signed.has('host') || unsigned.length) {
    return fail(403, 'AccessDenied', 'There were headers present in the request which were not signed');
  }
  const claimed = one('x-amz-content-sha256');
  if (!claimed) return fail(400, 'InvalidRequest', 'Missing required header for this request: x-amz-content-sha256');
  const real = body && body.length ? sha256Hex(body) : EMPTY_HASH;
  if (claimed !== 'UNSIGNED-PAYLOAD' && claimed !== real) {
    return fail(400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed.");
  }

  const q = path.indexOf('?');
  const rawPath = q < 0 ? path : path.slice(0, q);
  let query;
  try {
    query = canonicalQuery(q < 0 ? '' : path.slice(q + 1));
  } catch {
    return fail(400, 'InvalidArgument', 'The query string is not properly encoded.');
  }
  const canonicalHeaders = a.signedHeaders
    .map((n) => n + ':' + (lists.get(n) || []).map((v) => v.trim().replace(/\s+/g, ' ')).join(',') + '\n')
    .join('');
  const canonicalRequest = [
    method,
    rawPath,
    query,
    canonicalHeaders,
    a.signedHeaders.join(';'),
    claimed,
  ].join('\n');
  const scope = [a.date, a.region, a.service, 'aws4_request'].join('/');
  const stringToSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256Hex(canonicalRequest)].join('\n');
  let key = hmac('AWS4' + keys[a.accessKey], a.date);
  for (const part of [a.region, a.service, 'aws4_request']) key = hmac(key, part);
  if (hmac(key, stringToSign).toString('hex') !== a.signature) {
    return fail(403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.');
  }
  return null;
}

function errorDocument({ code, message }) {
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${esc(message)}</Message>` +
    `<RequestId>${crypto.randomBytes(8).toString('hex').toUpperCase()}</RequestId></Error>`;
}

// S3 decodes the copy source fully; s3rver runs decodeURI, which leaves "%23", "%26", "%2B",
// "%3A" and the other reserved escapes as they are. What reaches s3rver is encoded so that its
// decodeURI gives what S3 would: a copy of a key holding those characters finds its source.
function copySourceForS3rver(rawHeaders) {
  for (let i = 0; i < rawHeaders.length; i += 2) {
    if (rawHeaders[i].toLowerCase() !== 'x-amz-copy-source') continue;
    try {
      rawHeaders[i + 1] = encodeURI(decodeURIComponent(rawHeaders[i + 1]));
    } catch {
      // Not percent-encoding: passed on as sent, for s3rver to refuse.
    }
  }
}

function startSigV4Proxy({ upstream, keys = { S3RVER: 'S3RVER' } }) {
  const target = new URL(upstream);
  const requests = [];
  let offsetMs = 0;
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const verdict = verifySigV4({ method: req.method, path: req.url, headers: req.rawHeaders, body }, { keys, now: Date.now() + offsetMs });
      requests.push({ method: req.method, path: req.url, headers: req.headers, verdict });
      if (verdict) {
        const doc = errorDocument(verdict);
        res.writeHead(verdict.status, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(doc) });
        return res.end(doc);
      }
      copySourceForS3rver(req.rawHeaders);
      forwardRequest(target, req, body, (answer) => {
        res.writeHead(answer.statusCode, answer.rawHeaders);
        answer.pipe(res);
      }, () => {
        res.writeHead(502);
        res.end();
      });
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        url: `http://127.0.0.1:${port}`,
        requests,
        setClockOffset: (ms) => (offsetMs = ms),
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

module.exports = { startSigV4Proxy, verifySigV4, canonicalQuery, uriEncode };
