'use strict';
// The history view's line difference held line for line to a plain longest-common-subsequence
// table (the reference below): the same edit script, so the same lines pair up and removals come
// before additions where either order is as short, on real Markdown with random edits and on the
// awkward texts; and as short as GNU diff --minimal's.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { gnuDiffCounts } = require('./support/gnu_diff');
const { loadPage } = require('./support/page_context');

const ROOT = path.resolve(__dirname, '..', '..');
const lineDiff = loadPage(['helpers.js', 'app.js', 'history.js']).run('lineDiff');

// The reference: the whole table of suffix lengths, then a walk from the start that takes an equal
// pair, else removes the old line while that loses nothing, else adds the new one.
function tableLineDiff(oldText, newText) {
  const a = String(oldText).split('\n');
  const b = String(newText).split('\n');
  const shorter = Math.min(a.length, b.length);
  let head = 0;
  while (head < shorter && a[head] === b[head]) head++;
  let endA = a.length;
  let endB = b.length;
  while (endA > head && endB > head && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const out = [];
  const push = (sign, lines, from, to) => {
    for (let i = from; i < to; i++) out.push({ sign, text: lines[i] });
  };
  push(' ', a, 0, head);
  const n = endA - head;
  const m = endB - head;
  if (n === 0 || m === 0 || n * m > 4000000 || (n + 1) * (m + 1) > 4194304) {
    push('-', a, head, endA);
    push('+', b, head, endB);
  } else {
    const w = m + 1;
    const t = new Uint32Array((n + 1) * w);
    for (let i = n - 1; i >= 0; i--) {
      for (let j = m - 1; j >= 0; j--) {
        t[i * w + j] = a[head + i] === b[head + j]
          ? t[(i + 1) * w + j + 1] + 1
          : Math.max(t[(i + 1) * w + j], t[i * w + j + 1]);
      }
    }
    let i = 0;
    let j = 0;
    while (i < n && j < m) {
      if (a[head + i] === b[head + j]) {
        out.push({ sign: ' ', text: a[head + i] });
        i++;
        j++;
      } else if (t[(i + 1) * w + j] >= t[i * w + j + 1]) {
        out.push({ sign: '-', text: a[head + i++] });
      } else {
        out.push({ sign: '+', text: b[head + j++] });
      }
    }
    push('-', a, head + i, endA);
    push('+', b, head + j, endB);
  }
  push(' ', a, endA, a.length);
  return out;
}

function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return (s >>> 8) % n;
  };
}

// Line edits as a person makes them: lines removed, typed, changed, moved, copied from elsewhere
// in the text (so repeated lines compete to pair up), blank lines added.
function edit(lines, count, pick) {
  const out = lines.slice();
  const somewhere = () => pick(out.length + 1);
  for (let k = 0; k < count; k++) {
    const at = somewhere();
    switch (pick(7)) {
      case 0: out.splice(at, 1 + pick(4)); break;
      case 1: out.splice(at, 0, `typed ${k}`, ...(pick(2) ? [`typed ${k} too`] : [])); break;
      case 2: if (at < out.length) out[at] += ' (changed)'; break;
      case 3: out.splice(somewhere(), 0, ...out.splice(at, 1 + pick(6))); break;
      case 4: {
        const from = pick(lines.length);
        out.splice(at, 0, ...lines.slice(from, from + 1 + pick(3)));
        break;
      }
      case 5: out.splice(at, 0, ''); break;
      default: if (at < out.length) out[at] = lines[pick(lines.length)];
    }
  }
  return out;
}

const SPEC = path.join(ROOT, 'node_modules', 'commonmark-spec', 'spec.txt');
const readLines = (file) => fs.readFileSync(file, 'utf8').split('\n');

function markdownCases() {
  const pick = random(20261218);
  const sources = [
    ['README.md', readLines(path.join(ROOT, 'README.md'))],
    ['help.md', readLines(path.join(ROOT, 'web', 'renderer', 'help.md'))],
  ];
  const cases = [];
  if (fs.existsSync(SPEC)) {
    const spec = readLines(SPEC);
    for (let k = 0; k < 24; k++) {
      const from = pick(spec.length - 100);
      sources.push([`spec lines ${from}…`, spec.slice(from, from + 40 + pick(1400))]);
    }
    const region = edit(spec.slice(4000, 5200), 30, pick);
    cases.push({ name: 'whole spec, one region', old: spec, new: [...spec.slice(0, 4000), ...region, ...spec.slice(5200)] });
    // Changes 9000 lines apart leave a block past the comparison's bounds, shown whole.
    cases.push({ name: 'whole spec, both ends', old: spec, new: ['changed', ...spec.slice(1, -2), 'changed'], shownWhole: true });
  }
  for (const [name, lines] of sources) {
    for (const count of [1, 3, 12, Math.ceil(lines.length / 5)]) {
      cases.push({ name: `${name}, ${count} edits`, old: lines, new: edit(lines, count, pick) });
    }
  }
  return cases.map((c) => ({ ...c, old: c.old.join('\n'), new: c.new.join('\n') }));
}

function awkwardCases() {
  const readme = readLines(path.join(ROOT, 'README.md'));
  const crlf = readme.map((l) => l + '\r');
  const pick = random(7);
  const letters = (n, alphabet) => Array.from({ length: n }, () => 'ab c'[pick(alphabet)]).join('\n');
  const cases = [
    { name: 'both empty', old: '', new: '' },
    { name: 'old empty', old: '', new: readme.join('\n') },
    { name: 'new empty', old: readme.join('\n'), new: '' },
    { name: 'identical', old: readme.join('\n'), new: readme.join('\n') },
    { name: 'only blank lines', old: '\n\n\n\n\n', new: '\n\n' },
    { name: 'one line repeated', old: Array(40).fill('- item').join('\n'), new: Array(25).fill('- item').join('\n') },
    { name: 'repeated pair shifted', old: 'a\nb\na\nb\na\nb', new: 'b\na\nb\na\nb\na' },
    { name: 'all lines CRLF against LF', old: crlf.join('\n'), new: readme.join('\n') },
    { name: 'CRLF with edits', old: crlf.join('\n'), new: edit(crlf, 8, pick).join('\n') },
    { name: 'final newline dropped', old: readme.join('\n'), new: readme.join('\n').replace(/\n+$/, '') },
  ];
  // Runs of 31 to 65 lines, across the 32-line words the comparison packs them in.
  for (const n of [31, 32, 33, 63, 64, 65]) {
    cases.push({ name: `${n} lines of two letters`, old: letters(n, 2), new: letters(n + pick(3) - 1, 2) });
  }
  for (let k = 0; k < 400; k++) {
    cases.push({ name: `small alphabet ${k}`, old: letters(pick(80), 1 + pick(4)), new: letters(pick(80), 1 + pick(4)) });
  }
  return cases;
}

const counts = (lines) => ({
  removed: lines.filter((l) => l.sign === '-').length,
  added: lines.filter((l) => l.sign === '+').length,
});

test('the line difference gives the reference table\'s edit script, as short as GNU diff --minimal', () => {
  const cases = [...markdownCases(), ...awkwardCases()];
  assert.ok(cases.length > 500);
  const minimal = gnuDiffCounts(cases.map((c) => [c.old, c.new]));
  cases.forEach((c, i) => {
    const got = Array.from(lineDiff(c.old, c.new));
    const want = tableLineDiff(c.old, c.new);
    assert.deepEqual(got.map((l) => l.sign + l.text), want.map((l) => l.sign + l.text), c.name);
    if (c.shownWhole) assert.match(got.map((l) => l.sign).join(''), /^ *-+\++ *$/, c.name);
    else assert.deepEqual(counts(got), minimal[i], c.name);
  });
});
