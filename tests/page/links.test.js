'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./support/page_context');

const SCRIPTS = ['shell-api.js', 'helpers.js', 'dialogs.js', 'menus.js', 'app.js', 'links.js'];

test('webUrl: which link texts are web addresses', () => {
  const { window } = loadPage(SCRIPTS);
  const cases = [
    ['https://a.b/c', 'https://a.b/c'],
    ['  HTTP://X.org  ', 'HTTP://X.org'],
    ['mailto:me@x.org', 'mailto:me@x.org'],
    ['www.anything here', 'https://www.anything here'],
    ['example.com', 'https://example.com'],
    ['sub.example.io:8080/path?q', 'https://sub.example.io:8080/path?q'],
    ['a-b.cn#top', 'https://a-b.cn#top'],
    ['example.COM', 'https://example.COM'],
    ['example.community', null],
    ['example.local', null],
    ['notes/a.md', null],
    ['#heading', null],
    ['./pic.png', null],
    ['ftp://x.org', null],
    ['javascript:alert(1)', null],
    ['', null],
  ];
  for (const [text, want] of cases) assert.equal(window.webUrl(text), want, text);
});

test('videoEmbed: the two sites, start times and pages, look-alikes stay links', () => {
  const { window } = loadPage(SCRIPTS);
  const yt = (src) => `<iframe src="${src}" title="YouTube 视频" allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share" referrerpolicy="strict-origin-when-cross-origin" allowfullscreen></iframe>`;
  const bili = (src) => `<iframe src="${src}" title="哔哩哔哩视频" allowfullscreen></iframe>`;
  const id = 'dQw4w9WgXcQ';
  const cases = [
    [`https://www.youtube.com/watch?v=${id}`, yt(`https://www.youtube.com/embed/${id}`)],
    [`https://YouTube.com/watch?feature=x&v=${id}&t=90`, yt(`https://www.youtube.com/embed/${id}?start=90`)],
    [`https://m.youtube.com/watch?v=${id}&t=90s`, yt(`https://www.youtube.com/embed/${id}?start=90`)],
    [`https://www.youtube.com/embed/${id}?start=12`, yt(`https://www.youtube.com/embed/${id}?start=12`)],
    [`https://www.youtube.com/shorts/${id}`, yt(`https://www.youtube.com/embed/${id}`)],
    [`https://www.youtube.com/live/${id}`, yt(`https://www.youtube.com/embed/${id}`)],
    [`https://youtu.be/${id}?t=5`, yt(`https://www.youtube.com/embed/${id}?start=5`)],
    [`https://www.youtube.com/watch?v=${id}&t=1m30s`, yt(`https://www.youtube.com/embed/${id}`)],
    ['https://www.bilibili.com/video/BV1xx411c7mD', bili('https://player.bilibili.com/player.html?bvid=BV1xx411c7mD&amp;autoplay=0')],
    ['https://m.bilibili.com/video/BV1xx411c7mD/?p=3', bili('https://player.bilibili.com/player.html?bvid=BV1xx411c7mD&amp;p=3&amp;autoplay=0')],
    [`https://youtube.com.evil.example/watch?v=${id}`, null],
    [`https://evil.example/watch?v=${id}&u=youtube.com`, null],
    [`https://evil.example/?next=https://youtu.be/${id}`, null],
    [`https://notyoutube.com/watch?v=${id}`, null],
    [`https://www.youtube.com/watch?v=${id}x`, null],
    [`https://www.youtube.com/watch?v="><script>`, null],
    ['https://www.bilibili.com/video/BV1xx411c7mD"onload=x', null],
    ['https://bilibili.com.evil.example/video/BV1xx411c7mD', null],
    [`ftp://youtu.be/${id}`, null],
  ];
  for (const [address, want] of cases) assert.equal(window.videoEmbed(address), want, address);
});

test('pasted link targets: angle brackets and unbalanced parentheses cannot end them', () => {
  const { window } = loadPage(SCRIPTS);
  const cases = [
    ['https://x.org/a_(b)', 'https://x.org/a_(b)'],
    ['https://x.org/a)b', 'https://x.org/a%29b'],
    ['https://x.org/(a', 'https://x.org/%28a'],
    ['https://x.org/<img/src=x/onerror=alert(1)>', 'https://x.org/%3Cimg/src=x/onerror=alert(1)%3E'],
  ];
  for (const [address, want] of cases) assert.equal(window.linkTarget(address), want, address);
  assert.equal(window.linkText('a]b[c'), 'a\\]b\\[c');
});

test('videoPlayer: frames pass only as the video rule remakes them', () => {
  const { window } = loadPage(SCRIPTS);
  const id = 'dQw4w9WgXcQ';
  const yt = (src) => `<iframe src="${src}" title="YouTube 视频" allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share" referrerpolicy="strict-origin-when-cross-origin" allowfullscreen></iframe>`;
  const bili = (src) => `<iframe src="${src}" title="哔哩哔哩视频" allowfullscreen></iframe>`;
  const cases = [
    [`https://www.youtube.com/embed/${id}`, yt(`https://www.youtube.com/embed/${id}`)],
    [`https://www.youtube-nocookie.com/embed/${id}?start=30&autoplay=1`, yt(`https://www.youtube-nocookie.com/embed/${id}?start=30`)],
    [`https://youtube-nocookie.com/watch?v=${id}`, null],
    [`https://www.youtube.com/watch?v=${id}`, yt(`https://www.youtube.com/embed/${id}`)],
    ['https://player.bilibili.com/player.html?bvid=BV1xx411c7mD&p=2&autoplay=1', bili('https://player.bilibili.com/player.html?bvid=BV1xx411c7mD&amp;p=2&amp;autoplay=0')],
    ['https://player.bilibili.com/player.html?bvid=BV1xx411c7mD"onload=x', null],
    ['https://player.bilibili.com/player.html?aid=1', null],
    [`https://www.youtube.com/embed/${id}/../../evil`, null],
    [`https://www.youtube-nocookie.com.evil.example/embed/${id}`, null],
    ['https://evil.example/', null],
    ['http://127.0.0.1:9/steal', null],
    [`javascript:alert(1)//https://www.youtube.com/embed/${id}`, null],
    ['', null],
  ];
  for (const [src, want] of cases) assert.equal(window.videoPlayer(src), want, src);
});
