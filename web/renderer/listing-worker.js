'use strict';
// Reads a sync server's XML answer off the page's thread: a listing runs to megabytes, and a
// document type may declare entities that expand without end, so none is accepted. Only the
// fields the stores ask for come back, so what crosses to the page stays small.
//
// A shape names the repeated element (`item`), the fields read from each (`fields`: the text of
// the first element of that local name inside it), the elements whose presence counts (`flags`)
// and the fields read from the whole document (`top`). Names are local names in any namespace.
// The answer: {root: the root's local name, items: [{field: text, flag: true}], top: {field: text}}.

const LISTING_DECLARES = /<!(?:DOCTYPE|ENTITY)/i;
const LISTING_REFERENCE = /&([^&;]*)(;?)/g;
const LISTING_NAMED = new Map([['amp', '&'], ['lt', '<'], ['gt', '>'], ['quot', '"'], ['apos', "'"]]);
const LISTING_SPACE = /^[ \t\r\n]*$/;

class ListingRefused extends Error {}
class ListingMalformed extends Error {}

function listingChar(code) {
  const ok = code === 0x9 || code === 0xa || code === 0xd || (code >= 0x20 && code <= 0xd7ff) ||
    (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
  if (!ok) throw new ListingMalformed('character reference');
  return String.fromCodePoint(code);
}

// Character data with its references resolved; any other "&" is not XML.
function listingText(raw) {
  if (!raw.includes('&')) return raw;
  return raw.replace(LISTING_REFERENCE, (m, ref, semi) => {
    if (!semi) throw new ListingMalformed('bare &');
    if (LISTING_NAMED.has(ref)) return LISTING_NAMED.get(ref);
    const number = /^#(?:(\d+)|x([0-9a-fA-F]+))$/.exec(ref);
    if (!number) throw new ListingMalformed('reference ' + ref);
    return listingChar(number[1] ? Number(number[1]) : parseInt(number[2], 16));
  });
}

function localName(qname) {
  const colon = qname.indexOf(':');
  return colon < 0 ? qname : qname.slice(colon + 1);
}

// Where a start tag ends, quoted attribute values skipped; -1 when it never does.
function tagEnd(text, from) {
  let quote = '';
  for (let i = from; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = '';
      else if (c === '<') return -1;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '>') {
      return i;
    } else if (c === '<') {
      return -1;
    }
  }
  return -1;
}

// Fields being read: each open element of a wanted name gathers the text below it.
class ListingFields {
  constructor(names) {
    this.wanted = new Set(names);
    this.values = {};
    this.open = [];
  }

  start(name, depth) {
    if (this.wanted.has(name) && !(name in this.values) && !this.open.some((o) => o.name === name)) {
      this.open.push({ name, depth, parts: [] });
    }
  }

  text(value) {
    for (const o of this.open) o.parts.push(value);
  }

  end(depth) {
    const last = this.open[this.open.length - 1];
    if (last && last.depth === depth) {
      this.open.pop();
      this.values[last.name] = last.parts.join('');
    }
  }
}

function listingRead(text, shape) {
  if (LISTING_DECLARES.test(text)) throw new ListingRefused('declarations');
  const flags = new Set(shape.flags || []);
  const top = new ListingFields(shape.top || []);
  const items = [];
  const stack = [];
  let root = '';
  let item = null;
  let itemDepth = -1;
  const onText = (value) => {
    top.text(value);
    if (item) item.fields.text(value);
  };
  const onStart = (name) => {
    const depth = stack.length;
    if (!root) root = name;
    else if (!depth) throw new ListingMalformed('second root');
    top.start(name, depth);
    if (!item && name === shape.item) {
      item = { fields: new ListingFields(shape.fields || []), flags: {} };
      itemDepth = depth;
    } else if (item) {
      item.fields.start(name, depth);
      if (flags.has(name)) item.flags[name] = true;
    }
  };
  const onEnd = (depth) => {
    top.end(depth);
    if (!item) return;
    if (depth === itemDepth) {
      items.push({ ...item.fields.values, ...item.flags });
      item = null;
    } else {
      item.fields.end(depth);
    }
  };
  let at = 0;
  while (at < text.length) {
    const lt = text.indexOf('<', at);
    const raw = text.slice(at, lt < 0 ? text.length : lt);
    if (raw) {
      if (!stack.length) {
        if (!LISTING_SPACE.test(raw)) throw new ListingMalformed('text outside the root');
      } else {
        if (raw.includes(']]>')) throw new ListingMalformed(']]> in text');
        onText(listingText(raw));
      }
    }
    if (lt < 0) break;
    if (text.startsWith('<?', lt)) {
      const close = text.indexOf('?>', lt + 2);
      if (close < 0) throw new ListingMalformed('processing instruction');
      at = close + 2;
    } else if (text.startsWith('<!--', lt)) {
      const close = text.indexOf('-->', lt + 4);
      if (close < 0) throw new ListingMalformed('comment');
      at = close + 3;
    } else if (text.startsWith('<![CDATA[', lt)) {
      const close = text.indexOf(']]>', lt + 9);
      if (close < 0 || !stack.length) throw new ListingMalformed('CDATA');
      onText(text.slice(lt + 9, close));
      at = close + 3;
    } else if (text.startsWith('</', lt)) {
      const close = text.indexOf('>', lt + 2);
      if (close < 0) throw new ListingMalformed('end tag');
      const qname = text.slice(lt + 2, close).trimEnd();
      if (stack.pop() !== qname) throw new ListingMalformed('end tag ' + qname);
      onEnd(stack.length);
      at = close + 1;
    } else {
      const close = tagEnd(text, lt + 1);
      if (close < 0) throw new ListingMalformed('start tag');
      const selfClosing = text[close - 1] === '/';
      const body = text.slice(lt + 1, selfClosing ? close - 1 : close);
      const qname = /^[^\s/>]+/.exec(body);
      if (!qname) throw new ListingMalformed('element name');
      onStart(localName(qname[0]));
      stack.push(qname[0]);
      if (selfClosing) {
        stack.pop();
        onEnd(stack.length);
      }
      at = close + 1;
    }
  }
  if (!root || stack.length) throw new ListingMalformed('unclosed');
  return { root, items, top: top.values };
}

// {value} with what was read, {refused: true} for a document type or entity, {malformed: true}
// for anything else that is not XML.
function listingAnswer(bytes, shape) {
  try {
    return { value: listingRead(new TextDecoder('utf-8').decode(bytes), shape) };
  } catch (e) {
    if (e instanceof ListingRefused) return { refused: true };
    if (e instanceof ListingMalformed) return { malformed: true };
    throw e;
  }
}

self.onmessage = (e) => {
  let answer;
  try {
    answer = { id: e.data.id, ...listingAnswer(e.data.bytes, e.data.shape) };
  } catch (err) {
    answer = { id: e.data.id, error: String(err) };
  }
  self.postMessage(answer);
};
