'use strict';
// GNU diff's minimal edits of text pairs, as counts of removed and added lines; one shell runs
// every comparison, since starting a process per pair costs more than a whole test.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function gnuDiffCounts(pairs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'penlume-diff-'));
  try {
    pairs.forEach(([a, b], i) => {
      fs.writeFileSync(path.join(dir, i + '.old'), a + '\n');
      fs.writeFileSync(path.join(dir, i + '.new'), b + '\n');
    });
    const script = 'i=0; while [ $i -lt "$1" ]; do echo "#$i"; diff --minimal "$i.old" "$i.new"; i=$((i+1)); done';
    const out = spawnSync('sh', ['-c', script, 'sh', String(pairs.length)], {
      cwd: dir,
      encoding: 'utf8',
      maxBuffer: 256 * 1024 * 1024,
    });
    assert.equal(out.status, 0, out.stderr);
    return out.stdout.split(/^#\d+\n/m).slice(1).map((block) => {
      const lines = block.split('\n');
      return { removed: lines.filter((l) => l.startsWith('<')).length, added: lines.filter((l) => l.startsWith('>')).length };
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { gnuDiffCounts };
