'use strict';
// Documents are hostile input, and so are AI answers put into them. What the page draws of them
// stays inside its own box, diagrams are drawn in the renderer's strict mode, and HTML that leaves
// the page (exports, publishing copies) keeps their text and pictures but none of their code.

/* ---------- diagrams ---------- */

// The kit sets the diagram renderer up before each drawing, loosely: script addresses in
// diagram links and click handlers would stay. Whatever it asks for, the renderer runs strict.
function strictDiagrams(renderer) {
  if (!renderer || typeof renderer.initialize !== 'function' || renderer.initialize.strict) return renderer;
  const initialize = renderer.initialize.bind(renderer);
  let config = { securityLevel: 'strict' };
  renderer.initialize = (asked) => {
    config = { ...(asked || {}), securityLevel: 'strict' };
    initialize(config);
  };
  renderer.initialize.strict = true;
  if (typeof renderer.render === 'function') renderer.render = elsewhereRender(renderer.render.bind(renderer), () => config);
  return renderer;
}

// The renderer draws each diagram in the body of its window's document, where the diagram's
// style sheet restyles everything: for the page's renderer, the whole editor. An export hands
// over a window of its own document, with the renderer loaded there, while it draws.
let diagramDrawing = null;

// `load` answers a promise of that window; null draws in the page again.
function drawDiagramsIn(load) {
  diagramDrawing = load;
}

function elsewhereRender(render, config) {
  return async (id, text, container) => {
    const load = diagramDrawing;
    const win = container === undefined && load ? await load().catch(() => null) : null;
    if (!win || !win.mermaid) return render(id, text, container);
    win.mermaid.initialize(config());
    try {
      return await win.mermaid.render(id, text);
    } catch (e) {
      // The kit shows a failed diagram's drawing from the page's body, where it looks for it.
      const drawn = win.document.getElementById('d' + id);
      if (drawn) document.body.appendChild(drawn);
      throw e;
    }
  };
}

(() => {
  // The renderer is loaded on first need and puts itself on the window.
  let renderer = strictDiagrams(window.mermaid);
  Object.defineProperty(window, 'mermaid', {
    get: () => renderer,
    set: (value) => {
      renderer = strictDiagrams(value);
    },
  });
})();

/* ---------- drawn content ---------- */

// Where the kit draws a document's HTML (the editor, previews, the export's hidden box) and an
// answer's. The style sheet contains each box; a block pinned to the window is unpinned here too.
const DRAWN_CONTENT = '.vditor-reset, .ai-out';
const PINNED = new Set(['fixed', 'sticky', '-webkit-sticky']);

function unpin(el) {
  if (el.style && PINNED.has(el.style.position)) el.style.removeProperty('position');
}

function unpinContent(root) {
  unpin(root);
  root.querySelectorAll('[style]').forEach(unpin);
}

function watchDrawnContent() {
  new MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes) {
        if (n.nodeType === 1 && n.parentElement && n.parentElement.closest(DRAWN_CONTENT)) unpinContent(n);
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
}

/* ---------- HTML that leaves the page ---------- */

const ACTIVE_TAGS = 'script, noscript, template, object, embed, applet, frame, frameset, base, meta, link, portal';
const SCRIPT_ADDRESS = /(?:java|vb)script:|data:text\/html/;
// Where a form sends to, and a frame's own document.
const ACTIVE_ATTRIBUTES = new Set(['action', 'formaction', 'srcdoc']);

// An address's parser drops tabs and line breaks anywhere and blanks around it: "java\tscript:" runs.
function scriptAddress(value) {
  return SCRIPT_ADDRESS.test(value.replace(/[\u0000-\u0020\u007f-\u00a0]/g, '').toLowerCase());
}

function inertAttributes(el) {
  for (const attr of Array.from(el.attributes)) {
    const name = attr.name.toLowerCase();
    if (name.startsWith('on') || ACTIVE_ATTRIBUTES.has(name) || scriptAddress(attr.value)) el.removeAttribute(attr.name);
  }
  unpin(el);
}

// In place: no script, form, handler or script address stays; frames only as the video rule's
// players (rebuilt by it); a form's content stays as plain content.
function withoutActiveContent(root) {
  root.querySelectorAll(ACTIVE_TAGS).forEach((el) => el.remove());
  for (const frame of Array.from(root.querySelectorAll('iframe'))) {
    const player = videoPlayer(frame.getAttribute('src') || '');
    if (!player) {
      frame.remove();
      continue;
    }
    const t = root.ownerDocument.createElement('template');
    t.innerHTML = player;
    frame.replaceWith(t.content);
  }
  for (const form of Array.from(root.querySelectorAll('form'))) form.replaceWith(...form.childNodes);
  root.querySelectorAll('*').forEach(inertAttributes);
  return root;
}

if (window.api) watchDrawnContent();
