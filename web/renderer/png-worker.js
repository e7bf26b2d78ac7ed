'use strict';
// Puts one slice of a long picture on its background and encodes it as PNG, off the page's
// thread; answers null when it cannot. The slice is drawn a band of rows at a time into a small
// canvas, so a worker holds a megabyte of pixels instead of a canvas as large as the slice; each
// row is filtered by its left neighbour (blank space and flat colour become zeros) and the
// platform's stream deflates the bands as they come.

// Rows drawn, read and filtered at a time: about a megabyte, which stays in the processor's cache.
const BAND_BYTES = 1 << 20;
const SIGNATURE = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
// The canvas encoder's own chunks: sRGB pixels, all eight bits of each channel significant.
const SRGB_PERCEPTUAL = new Uint8Array([0]);
const EIGHT_BIT_RGBA = new Uint8Array([8, 8, 8, 8]);
const SUB_FILTER = 1;

const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

function crc32(parts) {
  let c = -1;
  for (const bytes of parts) for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

const bigEndian = (n) => new Uint8Array([n >>> 24, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff]);

// A chunk's parts: its length, its type, its data and the CRC of the last two.
function chunk(type, data) {
  const name = new TextEncoder().encode(type);
  return [bigEndian(data.length), name, data, bigEndian(crc32([name, data]))];
}

function header(width, height) {
  const data = new Uint8Array(13);
  data.set(bigEndian(width), 0);
  data.set(bigEndian(height), 4);
  data.set([8, 6, 0, 0, 0], 8); // 8 bits a channel, RGBA, deflate, adaptive filtering, no interlace
  return data;
}

// Each byte less the same channel's byte one pixel to the left, four channels at once: the high
// bit of each byte is kept out of the subtraction, so that no borrow crosses into the next byte.
// Signed views: JavaScript holds an unsigned word past 2^31 as a float, a slow path here.
function subFiltered(pixels, width, rows) {
  const stride = width * 4 + 1;
  const out = new Uint8Array(stride * rows);
  const words = new Int32Array(pixels.buffer, pixels.byteOffset, width * rows);
  const row = new Int32Array(width);
  const rowBytes = new Uint8Array(row.buffer);
  for (let y = 0; y < rows; y++) {
    const start = y * width;
    let left = 0;
    for (let x = 0; x < width; x++) {
      const here = words[start + x];
      row[x] = ((here | 0x80808080) - (left & 0x7f7f7f7f)) ^ ((here ^ ~left) & 0x80808080);
      left = here;
    }
    out[y * stride] = SUB_FILTER;
    out.set(rowBytes, y * stride + 1);
  }
  return out;
}

async function encode(picture, background) {
  const { width, height } = picture;
  const band = Math.max(1, Math.min(height, Math.floor(BAND_BYTES / (width * 4))));
  const context = new OffscreenCanvas(width, band).getContext('2d', { willReadFrequently: true });
  context.fillStyle = background;
  const deflater = new CompressionStream('deflate');
  const deflated = new Response(deflater.readable).arrayBuffer();
  const writer = deflater.writable.getWriter();
  for (let top = 0; top < height; top += band) {
    const rows = Math.min(band, height - top);
    context.clearRect(0, 0, width, band);
    context.fillRect(0, 0, width, rows);
    context.drawImage(picture, 0, top, width, rows, 0, 0, width, rows);
    await writer.ready;
    writer.write(subFiltered(context.getImageData(0, 0, width, rows).data, width, rows));
  }
  await writer.close();
  const chunks = [chunk('IHDR', header(width, height)), chunk('sRGB', SRGB_PERCEPTUAL), chunk('sBIT', EIGHT_BIT_RGBA),
    chunk('IDAT', new Uint8Array(await deflated)), chunk('IEND', new Uint8Array(0))];
  return new Blob([SIGNATURE, ...chunks.flat()], { type: 'image/png' });
}

self.onmessage = async (e) => {
  const { picture, background } = e.data;
  try {
    self.postMessage(await encode(picture, background));
  } catch {
    self.postMessage(null);
  } finally {
    picture.close();
  }
};
