'use strict';
// The status bar's word, character and line counts, worked out off the page's thread: a large
// document takes a good part of a second to count. The page posts {id, text} and gets {id, stats}
// back. The rules are those of the page's textStats, and a test holds the two equal.

const EAST_ASIAN_CHARS = /[\u3400-\u9FFF\uF900-\uFAFF\u3040-\u30FF\uAC00-\uD7AF]/g;

function lineBreaks(text) {
  let n = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) n++;
  return n;
}

function countText(raw) {
  const text = raw || '';
  const clean = text
    .replace(/```[\s\S]*?```/g, ' ')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[#>*_~\-|=`]+/g, ' ');
  // Counted without a list of every match, which in a large document holds millions of strings.
  // Each East Asian character is one UTF-16 unit, so the characters removed are the count.
  const spaced = clean.replace(EAST_ASIAN_CHARS, ' ');
  const east = clean.length - clean.replace(EAST_ASIAN_CHARS, '').length;
  let latin = 0;
  const word = /[A-Za-z0-9\u00C0-\u024F']+/g;
  while (word.exec(spaced)) latin++;
  return {
    words: east + latin,
    chars: clean.replace(/\s/g, '').length,
    lines: text ? lineBreaks(text) + 1 : 0,
  };
}

self.onmessage = (e) => self.postMessage({ id: e.data.id, stats: countText(e.data.text) });
