'use strict';
// Matching for the find bar. The page runs these itself for escaped literal patterns, which take
// linear time; a user's own regular expression runs them in a worker, because JavaScriptCore
// backtracks and one pattern can hold the thread for minutes.

// Width of the code point at `at`: an empty match moves on by one, never into a surrogate pair.
function findCodePointWidth(text, at) {
  const c = text.charCodeAt(at);
  return c >= 0xd800 && c <= 0xdbff && (text.charCodeAt(at + 1) & 0xfc00) === 0xdc00 ? 2 : 1;
}

// JavaScriptCore ends a match that backtracks too long and answers "no match", which would hide
// the matches after it. A search that long without an answer is a failed pattern, as one past the
// page's deadline is; a linear search of megabytes answers in a few milliseconds.
const FIND_GAVE_UP_MS = 400;

function findExec(re, text) {
  const started = Date.now();
  const m = re.exec(text);
  if (m === null && Date.now() - started > FIND_GAVE_UP_MS) throw new Error('the pattern backtracks too long');
  return m;
}

// The non-empty matches of a global pattern in each text, as flat triples (text index, start,
// end), at most `limit` in all.
function findSpans(re, texts, limit) {
  const out = [];
  for (let t = 0; t < texts.length && out.length < limit * 3; t++) {
    const text = texts[t];
    re.lastIndex = 0;
    for (let m = findExec(re, text); m !== null; m = findExec(re, text)) {
      if (m[0] === '') {
        if (m.index >= text.length) break;
        re.lastIndex = m.index + findCodePointWidth(text, m.index);
        continue;
      }
      out.push(t, m.index, m.index + m[0].length);
      if (out.length >= limit * 3) break;
    }
  }
  return out;
}

// One match's replacement: with `expand`, the replacement applied to the matched text with the
// non-global pattern, so group references expand; otherwise the replacement as it is.
function findReplacement(single, matched, replacement, expand) {
  return expand ? matched.replace(single, replacement) : replacement;
}

// Every non-empty match replaced, found as the bar finds them; answers the new text and how many
// were replaced.
function findReplaceAll(global, single, text, replacement, expand) {
  const spans = findSpans(global, [text], Infinity);
  const parts = [];
  let at = 0;
  for (let i = 0; i < spans.length; i += 3) {
    parts.push(text.slice(at, spans[i + 1]), findReplacement(single, text.slice(spans[i + 1], spans[i + 2]), replacement, expand));
    at = spans[i + 2];
  }
  parts.push(text.slice(at));
  return { text: parts.join(''), count: spans.length / 3 };
}

// The replacement of a selection that the pattern matches whole, else null.
function findReplaceSelection(single, selected, replacement) {
  const whole = new RegExp('^(?:' + single.source + ')$', single.flags);
  return whole.test(selected) ? findReplacement(single, selected, replacement, true) : null;
}

// The texts of the last search, kept for the next one over the same texts (sent as null).
let findKeptTexts = [];

function findWorkerAnswer(job) {
  const single = new RegExp(job.source, job.flags.replace('g', ''));
  if (job.op === 'spans') {
    if (job.texts) findKeptTexts = job.texts;
    return findSpans(new RegExp(job.source, single.flags + 'g'), findKeptTexts, job.limit);
  }
  if (job.op === 'all') return findReplaceAll(new RegExp(job.source, single.flags + 'g'), single, job.text, job.replacement, true);
  if (job.op === 'selection') return findReplaceSelection(single, job.text, job.replacement);
  return findReplacement(single, job.text, job.replacement, true);
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = (e) => {
    let answer;
    try {
      answer = { id: e.data.id, value: findWorkerAnswer(e.data) };
    } catch (err) {
      answer = { id: e.data.id, error: String(err) };
    }
    self.postMessage(answer);
  };
}
