// Prints Node's TextDecoder time for one decode of a file's bytes, in nanoseconds.
import fs from 'node:fs';

const [file, label, reps] = process.argv.slice(2);
const bytes = new Uint8Array(fs.readFileSync(file));
const decoder = new TextDecoder(label);
decoder.decode(bytes);
const n = Number(reps);
const start = process.hrtime.bigint();
for (let i = 0; i < n; i++) decoder.decode(bytes);
console.log(Number(process.hrtime.bigint() - start) / n);
