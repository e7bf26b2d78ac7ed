// The shell's page library, injected before the page's own scripts. The page reaches the
// native side only through this object.
(function () {
  'use strict';
  if (location.protocol !== 'penlume:' || window.__PENLUME__) return;

  // Taken before any page script runs, so nothing the page or a frame of it puts in their
  // place ever sees the key. The key itself lives only in this closure.
  const ipcKey = '@PENLUME_IPC_KEY@';
  const send = window.fetch.bind(window);
  // The web process's extension defines it in this frame alone; taken here, before any page
  // script, and removed from the page's reach. Without it every call goes by the ipc scheme.
  const lane = typeof window.__penlumeLane === 'function' ? window.__penlumeLane : null;
  delete window.__penlumeLane;
  const utf8 = new TextDecoder('utf-8');
  const encoder = new TextEncoder();
  const headersText = JSON.stringify;
  // Characters a piece of a long text body holds: encoded in a millisecond or two.
  const TEXT_PIECE = 1 << 18;
  // How long the pieces may hold the page in one turn of its loop: the rest of a frame is the
  // page's own.
  const TURN_MS = 8;
  const listeners = new Map();
  let nextListener = 1;

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  // Where a long text's pieces are encoded, made once: a fresh buffer of this size costs more in
  // page faults than encoding into it. Each piece is copied out before the next turn of the loop.
  let pieceBuffer = null;

  // A text sent raw as UTF-8: by the lane in pieces, the page's loop let go between turns of a
  // few pieces, so that a long text never holds the page's frames. Answers the lane's number
  // for the body, or the bytes.
  async function textBody(text) {
    const number = lane && text.length > TEXT_PIECE ? lane.begin() : 0;
    if (!number) return encoder.encode(text);
    const piece = (pieceBuffer = pieceBuffer || new Uint8Array(TEXT_PIECE * 3));
    let turn = performance.now();
    for (let at = 0; at < text.length; ) {
      let end = Math.min(text.length, at + TEXT_PIECE);
      const last = text.charCodeAt(end - 1);
      // A surrogate pair stays in one piece.
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
      if (!lane.append(number, piece.subarray(0, encoder.encodeInto(text.slice(at, end), piece).written))) {
        throw '传输已中断，请重试';
      }
      at = end;
      if (at < text.length && performance.now() - turn >= TURN_MS) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        turn = performance.now();
      }
    }
    return number;
  }

  // JSON arguments travel as the body; bytes travel raw with their parameters in headers, and
  // so does a text given with `text: true`, as UTF-8.
  async function invoke(cmd, args, options) {
    const text = !!(options && options.text) && typeof args === 'string';
    const bytes = text || isBytes(args);
    let body;
    if (text) body = await textBody(args);
    else body = bytes ? args : JSON.stringify(args === undefined || args === null ? {} : args);
    if (lane) {
      const headers = {
        ...(options && options.headers),
        'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
      };
      return byLane(cmd, headers, typeof body === 'number' ? body : bytes ? asUint8(body) : encoder.encode(body));
    }
    // An object literal: its members are defined, never set, so no setter of the page sees them.
    const headers = {
      ...(options && options.headers),
      'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
      'X-Penlume-Key': ipcKey,
    };
    const res = await send('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', headers, body });
    if (!res.ok) throw await res.text();
    const type = res.headers.get('Content-Type') || '';
    if (type.startsWith('application/json')) return res.json();
    return readBytes(res);
  }

  function asUint8(v) {
    return v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  }

  // The same answers as the scheme: JSON or bytes, a rejection text thrown.
  function byLane(cmd, headers, body) {
    return new Promise((resolve, reject) => {
      lane(encodeURIComponent(cmd), headersText(headers), ipcKey, body, (status, type, buffer) => {
        const text = () => (buffer ? utf8.decode(buffer) : '');
        if (status === 0) reject(new TypeError(type));
        else if (status !== 200) reject(text());
        else if (type.startsWith('application/json')) {
          try {
            resolve(JSON.parse(text()));
          } catch (e) {
            reject(e);
          }
        } else resolve(buffer || new ArrayBuffer(0));
      });
    });
  }

  // Pulled piece by piece into one buffer of the announced size: arrayBuffer() gathers the body
  // in WebKit's list of pieces, regrown piece by piece, so its time grew with the square of the size.
  async function readBytes(res) {
    const size = Number(res.headers.get('Content-Length'));
    if (!res.body || !Number.isSafeInteger(size) || size <= 0) return res.arrayBuffer();
    const whole = new Uint8Array(size);
    const reader = res.body.getReader();
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      whole.set(value, at);
      at += value.length;
    }
    return at === size ? whole.buffer : whole.slice(0, at).buffer;
  }

  // The handler counts from this call on, so an event sent while the grant is being asked
  // for still reaches it.
  async function listen(event, handler) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await invoke('plugin:event|listen', { event });
    } catch (e) {
      listeners.get(event).delete(id);
      throw e;
    }
    return function unlisten() {
      const set = listeners.get(event);
      if (set) set.delete(id);
      invoke('plugin:event|unlisten', { event, id }).catch(() => {});
    };
  }

  // Called by the native side: `args` is the event's list of arguments.
  function dispatch(event, args) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set.values())) {
      try {
        handler({ event, payload: args });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const win = (name, args) => invoke('plugin:window|' + name, Object.assign({ label: 'main' }, args));

  Object.defineProperty(window, '__PENLUME__', {
    value: Object.freeze({
      invoke,
      listen,
      // Bodies and answers of any size cross at once: no need to move them in pieces.
      wholeBodies: !!lane,
      __dispatch: dispatch,
      assetPrefix: 'asset://localhost/',
      convertFileSrc: (path) => 'asset://localhost/' + encodeURIComponent(path),
      dialog: Object.freeze({
        open: (options) => invoke('plugin:dialog|open', { options: options || {} }),
        save: (options) => invoke('plugin:dialog|save', { options: options || {} }),
        message: (message, options) => invoke('plugin:dialog|message', Object.assign({ message: String(message) }, options)),
      }),
      clipboard: Object.freeze({
        readText: () => invoke('plugin:clipboard-manager|read_text'),
        writeText: (text) => invoke('plugin:clipboard-manager|write_text', { text: String(text) }),
      }),
      window: Object.freeze({
        setTitle: (value) => win('set_title', { value: String(value) }),
        setFullscreen: (value) => win('set_fullscreen', { value: !!value }),
        isFullscreen: () => win('is_fullscreen'),
        isMaximized: () => win('is_maximized'),
        minimize: () => win('minimize'),
        toggleMaximize: () => win('toggle_maximize'),
        internalToggleMaximize: () => win('internal_toggle_maximize'),
        startDragging: () => win('start_dragging'),
        close: () => win('close'),
      }),
    }),
  });
})();
