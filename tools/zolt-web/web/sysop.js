// The sysop's wall: each node's screen drawn cell by cell on a canvas from the pictures that
// zolt-web relays from the nodes' spy sockets. Nothing of a caller's becomes markup: every cell
// is a glyph painted with fillText, and every label is set as text.
"use strict";
(function () {
  const cp437 = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc !\u0022#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\u005c]^_`abcdefghijklmnopqrstuvwxyz{|}~\u2302\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0";
  const colours = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
                   "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"];
  const toPc = new Map();
  for (let code = 32; code < 256; ++code) toPc.set(cp437[code], code);
  const cols = 80, rows = 25, cellWidth = 9, cellHeight = 16;
  const grid = document.getElementById("grid");
  const full = document.getElementById("full");
  const fullTitle = document.getElementById("full-title");
  const fullCanvas = document.getElementById("full-screen");
  const nodes = new Map();
  let open = null;
  let blinkOn = true;

  function paint(canvas, picture) {
    const context = canvas.getContext("2d");
    context.font = cellHeight + "px monospace";
    context.textBaseline = "top";
    for (let row = 0; row < rows; ++row) {
      for (let col = 0; col < cols; ++col) {
        const at = 4 + 2 * (row * cols + col);
        const code = picture[at], attr = picture[at + 1];
        const blink = (attr & 0x80) !== 0;
        context.fillStyle = colours[(attr >> 4) & 7];
        context.fillRect(col * cellWidth, row * cellHeight, cellWidth, cellHeight);
        if (blink && !blinkOn) continue;
        context.fillStyle = colours[attr & 15];
        context.fillText(cp437[code], col * cellWidth, row * cellHeight);
      }
    }
    context.fillStyle = "#aaaaaa";
    context.fillRect(picture[2] * cellWidth, picture[1] * cellHeight + cellHeight - 3, cellWidth, 2);
  }

  function tile(number) {
    if (nodes.has(number)) return nodes.get(number);
    const box = document.createElement("div");
    box.className = "node";
    const label = document.createElement("p");
    const canvas = document.createElement("canvas");
    canvas.width = cols * cellWidth;
    canvas.height = rows * cellHeight;
    // How to watch a node of another machine, whose screen can't come here.
    const hint = document.createElement("div");
    hint.className = "hint";
    hint.hidden = true;
    box.append(label, canvas, hint);
    box.addEventListener("click", function () { if (!nodes.get(number).elsewhere) openNode(number); });
    // In the nodes' order, whichever showed first.
    let before = null;
    for (const [other, known] of nodes)
      if (other > number && (before === null || other < before.number)) before = known;
    grid.insertBefore(box, before === null ? null : before.box);
    const entry = { number: number, box: box, label: label, canvas: canvas, hint: hint, picture: null, gone: false,
                    elsewhere: null };
    nodes.set(number, entry);
    return entry;
  }

  function show(number) {
    const entry = nodes.get(number);
    const where = entry.elsewhere;
    entry.label.textContent = "Node " + number + (entry.picture ? "" : where ? " on " + where.machine + ": " + where.caller
                                                                      : entry.gone ? ": ended" : ": free");
    entry.box.classList.toggle("free", !entry.picture && !where);
    entry.box.classList.toggle("elsewhere", where !== null);
    entry.canvas.hidden = where !== null;
    entry.hint.hidden = where === null;
    entry.hint.textContent = where ? "Watch it with: " + where.command : "";
    if (entry.picture) paint(entry.canvas, entry.picture);
    if (open === number) {
      fullTitle.textContent = entry.label.textContent;
      if (entry.picture) paint(fullCanvas, entry.picture);
    }
  }

  function openNode(number) {
    open = number;
    full.hidden = false;
    grid.hidden = true;
    show(number);
    fullCanvas.focus();
  }

  const socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/sysop/wall");
  socket.binaryType = "arraybuffer";
  socket.onmessage = function (event) {
    const bytes = new Uint8Array(event.data);
    const number = bytes[0];
    // A node outside zolt-web's own range leaves the grid when it ends; left open, it shows as
    // ended until the sysop detaches.
    if (bytes[1] === 0x47) {
      const entry = nodes.get(number);
      if (!entry) return;
      entry.picture = null;
      entry.gone = true;
      if (open === number) show(number);
      else forget(number);
      return;
    }
    const entry = tile(number);
    entry.picture = bytes[1] === 0x50 ? bytes.subarray(1) : null;
    entry.elsewhere = bytes[1] === 0x52 ? elsewhere(bytes.subarray(2)) : null;
    entry.gone = false;
    if (entry.elsewhere && open === number) detach();
    show(number);
  };
  // The machine, the caller (in the PC's characters) and the command of a node on another
  // machine, each set as text.
  function elsewhere(bytes) {
    const first = bytes.indexOf(10), second = bytes.indexOf(10, first + 1);
    const utf8 = new TextDecoder();
    let caller = "";
    for (const code of bytes.subarray(first + 1, second)) caller += cp437[code];
    return { machine: utf8.decode(bytes.subarray(0, first)), caller: caller, command: utf8.decode(bytes.subarray(second + 1)) };
  }
  function forget(number) {
    nodes.get(number).box.remove();
    nodes.delete(number);
  }
  socket.onclose = function () { document.getElementById("state").textContent = "The wall is closed."; };

  function send(kind, keys) {
    if (open === null || socket.readyState !== WebSocket.OPEN) return;
    socket.send(new Uint8Array([kind.charCodeAt(0), open].concat(keys)));
  }
  const named = { Enter: 13, Backspace: 8, Tab: 9, Escape: 27 };
  fullCanvas.addEventListener("keydown", function (event) {
    let code = named[event.key];
    if (code === undefined && event.ctrlKey && event.key.length === 1) code = event.key.toUpperCase().charCodeAt(0) - 64;
    if (code === undefined && event.key.length === 1) code = toPc.get(event.key);
    if (code === undefined || code < 0 || code > 255) return;
    event.preventDefault();
    send("K", [code]);
  });
  fullCanvas.addEventListener("paste", function (event) {
    const codes = [];
    for (const c of event.clipboardData.getData("text")) {
      if (c === "\n") codes.push(13);
      else if (toPc.has(c)) codes.push(toPc.get(c));
    }
    send("K", codes.slice(0, 2048));
  });
  document.getElementById("hang-up").addEventListener("click", function () {
    if (open !== null && window.confirm("Hang up the caller on node " + open + "?")) send("H", []);
  });
  function detach() {
    if (open !== null && nodes.get(open).gone) forget(open);
    open = null;
    full.hidden = true;
    grid.hidden = false;
  }
  document.getElementById("detach").addEventListener("click", detach);
  setInterval(function () {
    blinkOn = !blinkOn;
    if (open !== null) show(open);
  }, 500);
  // For the browser tests: a node's screen as text, as the canvas shows it.
  function text(number) {
    const entry = nodes.get(number);
    if (!entry || !entry.picture) return null;
    let all = "";
    for (let row = 0; row < rows; ++row) {
      for (let col = 0; col < cols; ++col) all += cp437[entry.picture[4 + 2 * (row * cols + col)]];
      all += "\n";
    }
    return all;
  }
  // A tile's label and hint, as the page shows them.
  function label(number) {
    const entry = nodes.get(number);
    return entry ? { label: entry.label.textContent, hint: entry.hint.hidden ? null : entry.hint.textContent } : null;
  }
  window.zoltWall = { text: text, openNode: openNode, label: label };
})();
