'use strict';
// The status bar's word, character and line counts, worked out off the page's thread: a large
// document takes a good part of a second to count. The page posts {id, text} and gets {id, stats}
// back. The rules are those of the page's textStats, and a test holds the two equal.

const EAST_ASIAN_CHARS = /[\u3400-\u9FFF\uF900-\uFAFF\u3040-\u30FF\uAC00-\uD7AF]/g;

function countText(raw) {
  const text = raw || '';
  const clean = text
    .replace(/```[\s\S]*?```/g, ' ')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[#>*_~\-|=`]+/g, ' ');
  const east = (clean.match(EAST_ASIAN_CHARS) || []).length;
  const latin = (clean.replace(EAST_ASIAN_CHARS, ' ').match(/[A-Za-z0-9\u00C0-\u024F']+/g) || []).length;
  return {
    words: east + latin,
    chars: clean.replace(/\s/g, '').length,
    lines: text ? text.split('\n').length : 0,
  };
}

self.onmessage = (e) => self.postMessage({ id: e.data.id, stats: countText(e.data.text) });
