'use strict';
// The find bar's pattern and the matching it shares with its worker.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

const { window } = loadPage(['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'find-worker.js', 'find.js']);
const PLAIN = { caseSensitive: false, wholeWord: false, regex: false };
const spans = (re, texts, limit = 5000) => Array.from(window.findSpans(re, texts, limit));

test('a plain find text matches itself literally, each special character escaped', () => {
  for (const ch of '.*+?^${}()|[]\\') {
    const re = window.findRegex(true, 'a' + ch + 'b', PLAIN);
    const text = 'xa' + ch + 'b ab axb a' + ch + ch + 'b';
    assert.deepEqual(spans(re, [text]), [0, 1, 4], ch);
  }
});

test('whole word: no letter, number or underscore on either side', () => {
  const re = window.findRegex(false, 'cat', { ...PLAIN, wholeWord: true });
  const cases = [['cat', true], ['cats', false], ['cat_1', false], ['cat-1', true], ['猫cat', false], ['a Cat.', true], ['bobcat', false], ['cat1', false]];
  for (const [text, want] of cases) assert.equal(re.test(text), want, text);
});

test('the options: letter case, Unicode mode, empty text, and a source that does not compile', () => {
  assert.equal(window.findRegex(true, '', PLAIN), null);
  assert.equal(window.findRegex(false, 'Ab', PLAIN).test('aB'), true);
  assert.equal(window.findRegex(false, 'Ab', { ...PLAIN, caseSensitive: true }).test('aB'), false);
  assert.equal(window.findRegex(true, 'x', PLAIN).flags, 'giu');
  assert.equal(window.findRegex(false, '(', PLAIN).test('f(x)'), true);
  assert.throws(() => window.findRegex(false, '(', { ...PLAIN, regex: true }), { name: 'SyntaxError' });
  assert.equal(window.findRegex(false, '\\p{Script=Han}+', { ...PLAIN, regex: true }).exec('ab汉字')[0], '汉字');
});

test('matching: empty matches move on by one code point, surrogate pairs stay whole, the limit holds', () => {
  const re = (src) => window.findRegex(true, src, { ...PLAIN, regex: true });
  const cases = [
    [re('x*'), ['😀a😀'], []],
    [re('^'), ['abc'], []],
    [re('$'), ['abc'], []],
    [re('a|'), ['😀a😀a'], [0, 2, 3, 0, 5, 6]],
    [re('.'), ['😀'], [0, 0, 2]],
    [re('b'), ['ab', '', 'bb'], [0, 1, 2, 2, 0, 1, 2, 1, 2]],
  ];
  for (const [pattern, texts, want] of cases) assert.deepEqual(spans(pattern, texts), want, pattern.source + ' ' + texts);
  assert.equal(spans(re('a'), ['a'.repeat(6000), 'aaa']).length, 5000 * 3);
  assert.equal(spans(re('a'), ['aaa'], 2).length, 2 * 3);
});

test('replacing: group references expand only with the regex option; a selection must match whole', () => {
  const regex = { ...PLAIN, regex: true };
  const all = (query, opts, text, replacement, expand) => {
    const r = window.findReplaceAll(window.findRegex(true, query, opts), window.findRegex(false, query, opts), text, replacement, expand);
    return [r.text, r.count];
  };
  assert.deepEqual(all('(a)b', regex, 'ab xab', '$1', true), ['a xa', 2]);
  assert.deepEqual(all('ab', PLAIN, 'ab xab', '$1$&', false), ['$1$& x$1$&', 2]);
  assert.deepEqual(all('x*', regex, 'axxb', '-', true), ['a-b', 1]);
  assert.deepEqual(all('q', PLAIN, 'ab', '-', false), ['ab', 0]);
  const single = window.findRegex(false, '(a)b', regex);
  assert.equal(window.findReplaceSelection(single, 'ab', '[$1]'), '[a]');
  assert.equal(window.findReplaceSelection(single, 'abx', '[$1]'), null);
  assert.equal(window.findReplaceSelection(window.findRegex(false, 'cat', { ...PLAIN, wholeWord: true }), 'cat', 'dog'), 'dog');
});
