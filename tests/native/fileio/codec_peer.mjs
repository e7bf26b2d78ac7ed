// Decodes the records of a file with an independent implementation of the WHATWG
// Encoding Standard, for comparison with ours. Records: u32 LE length, bytes. For each
// input record it writes five: gb18030, UTF-16LE, UTF-16BE and UTF-8 decodings (UTF-8), then
// the gb18030 encoding of that gb18030 text (empty when it holds U+E5E5, which has no bytes).
import fs from 'node:fs';
import { createMultibyteDecoder, createMultibyteEncoder } from '@exodus/bytes/multi-byte.js';
import { TextDecoder as PeerDecoder } from '@exodus/bytes/encoding.js';

const [inFile, outFile] = process.argv.slice(2);
const input = fs.readFileSync(inFile);
const gbDecode = createMultibyteDecoder('gb18030', true);
const gbEncode = createMultibyteEncoder('gb18030');
const le = new PeerDecoder('utf-16le', { ignoreBOM: true });
const be = new PeerDecoder('utf-16be', { ignoreBOM: true });
const u8 = new TextDecoder('utf-8', { ignoreBOM: true });

const out = [];
const put = (bytes) => {
  const len = Buffer.alloc(4);
  len.writeUInt32LE(bytes.length);
  out.push(len, Buffer.from(bytes));
};
for (let at = 0; at < input.length;) {
  const n = input.readUInt32LE(at);
  const bytes = new Uint8Array(input.subarray(at + 4, at + 4 + n));
  at += 4 + n;
  const gb = gbDecode(bytes);
  put(Buffer.from(gb, 'utf8'));
  put(Buffer.from(le.decode(bytes), 'utf8'));
  put(Buffer.from(be.decode(bytes), 'utf8'));
  put(Buffer.from(u8.decode(bytes), 'utf8'));
  put(gb.includes('\uE5E5') ? new Uint8Array(0) : gbEncode(gb));
}
fs.writeFileSync(outFile, Buffer.concat(out));
