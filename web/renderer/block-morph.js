'use strict';
// The kit redraws the rich view's block under the caret on every key by setting its outerHTML.
// A block taken out and put back restyles every block after it wherever a style sheet counts
// siblings (`p:nth-of-type(…)`, as users' own CSS does): in a long document that is most of a
// key's time. A redraw that is still one block of the same kind is taken into the block in place
// instead; whatever else the kit writes goes the usual way.

const blockMorphOuterHTML = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML');

function blockMorphRoot() {
  const kit = vditor && vditor.vditor;
  return kit && kit.ir ? kit.ir.element : null;
}

// The one element `html` stands for when it is a single element named `name`, else null.
function blockMorphParse(html, name) {
  const holder = document.createElement('template');
  holder.innerHTML = html;
  const nodes = holder.content.childNodes;
  const only = nodes.length === 1 ? nodes[0] : null;
  return only && only.nodeType === 1 && only.localName === name ? only : null;
}

function blockMorph(el, html) {
  const root = blockMorphRoot();
  if (!root || el.parentNode !== root) return false;
  const next = blockMorphParse(String(html), el.localName);
  if (!next) return false;
  for (const name of el.getAttributeNames()) if (!next.hasAttribute(name)) el.removeAttribute(name);
  for (const name of next.getAttributeNames()) {
    const value = next.getAttribute(name);
    if (el.getAttribute(name) !== value) el.setAttribute(name, value);
  }
  el.replaceChildren(...next.childNodes);
  return true;
}

Object.defineProperty(Element.prototype, 'outerHTML', {
  ...blockMorphOuterHTML,
  set(html) {
    if (!blockMorph(this, html)) blockMorphOuterHTML.set.call(this, html);
  },
});
