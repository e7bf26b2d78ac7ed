'use strict';
// Encodes the slices of a long picture as PNG, off the page's thread. A slice comes as bands of
// rows on their background, each laid out in one buffer kept for the worker's life and deflated
// by the platform's stream as it comes. Here memory touched for the first time costs far more
// than the work done in it: a band's memory is let go as soon as it is deflated, so that the
// page's next band takes its place.
// Messages: { begin: { width, height, channels } }, then each band's { pixels } (RGBA) from the
// top, then { end: true }. Each band is answered by { taken: true } once it is deflated, the end
// by { png: Uint8Array }; a slice that cannot be encoded is answered by { failed: true }.

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const NO_FILTER = 0;

const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

function crc32(bytes, start, end) {
  let c = -1;
  for (let i = start; i < end; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// The whole file, chunk by chunk; each chunk's CRC is taken from its bytes once in place.
function pngFile(width, height, channels, deflated) {
  const chunks = [
    ['IHDR', [width >>> 24, (width >>> 16) & 0xff, (width >>> 8) & 0xff, width & 0xff,
      height >>> 24, (height >>> 16) & 0xff, (height >>> 8) & 0xff, height & 0xff,
      8, channels === 4 ? 6 : 2, 0, 0, 0]],
    // What the canvas's encoder wrote too: sRGB pixels, every bit of each channel significant.
    ['sRGB', [0]],
    ['sBIT', new Array(channels).fill(8)],
    ['IDAT', deflated],
    ['IEND', []],
  ];
  const file = new Uint8Array(chunks.reduce((n, [, data]) => n + 12 + data.length, SIGNATURE.length));
  const view = new DataView(file.buffer);
  file.set(SIGNATURE);
  let at = SIGNATURE.length;
  for (const [type, data] of chunks) {
    view.setUint32(at, data.length);
    for (let i = 0; i < 4; i++) file[at + 4 + i] = type.charCodeAt(i);
    file.set(data, at + 8);
    view.setUint32(at + 8 + data.length, crc32(file, at + 4, at + 8 + data.length));
    at += 12 + data.length;
  }
  return file;
}

// Each row led by its filter byte, none: on these pictures, mostly text on flat colour, the
// platform's deflate alone made smaller files than any of the row filters, and as fast. An
// opaque slice goes without its alpha channel.
function pngRows(pixels, width, rows, channels, out) {
  const stride = 1 + width * channels;
  for (let y = 0; y < rows; y++) {
    let o = y * stride;
    out[o++] = NO_FILTER;
    if (channels === 4) {
      out.set(pixels.subarray(y * width * 4, (y + 1) * width * 4), o);
      continue;
    }
    for (let i = y * width * 4, last = i + width * 4; i < last; i += 4) {
      out[o++] = pixels[i];
      out[o++] = pixels[i + 1];
      out[o++] = pixels[i + 2];
    }
  }
  return out.subarray(0, rows * stride);
}

let laidOut = new Uint8Array(0);
let slice = null;

function begin({ width, height, channels }) {
  const deflater = new CompressionStream('deflate');
  const deflated = new Response(deflater.readable).arrayBuffer();
  deflated.catch(() => {});
  slice = { width, height, channels, rows: 0, writer: deflater.writable.getWriter(), deflated };
}

async function band(pixels) {
  const { width, channels, writer } = slice;
  const rows = pixels.length / (width * 4);
  if (laidOut.length < rows * (1 + width * channels)) laidOut = new Uint8Array(rows * (1 + width * channels));
  // The stream has read the buffer once its write is done: the next band fills it again.
  await writer.write(pngRows(pixels, width, rows, channels, laidOut));
  slice.rows += rows;
}

async function end() {
  const { width, height, channels, rows, writer, deflated } = slice;
  slice = null;
  await writer.close();
  if (rows !== height) throw new Error('slice rows');
  const data = await deflated;
  const file = pngFile(width, height, channels, new Uint8Array(data));
  data.transfer(0);
  return file;
}

async function handle(message) {
  if (message.begin) {
    begin(message.begin);
  } else if (message.pixels) {
    if (slice) await band(message.pixels);
    message.pixels.buffer.transfer(0);
    self.postMessage({ taken: true });
  } else if (message.end && slice) {
    const png = await end();
    self.postMessage({ png }, [png.buffer]);
  }
}

// One message at a time, in the order sent; a slice that fails is answered once and dropped.
let queue = Promise.resolve();
self.onmessage = (e) => {
  queue = queue.then(() => handle(e.data)).catch(() => {
    slice = null;
    self.postMessage({ failed: true });
  });
};
