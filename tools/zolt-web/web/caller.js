// The caller's terminal: 80 x 25 in the PC's colours, bridged to the call over a WebSocket.
// Box drawing and block characters are drawn by xterm.js itself (customGlyphs), so they join up
// whatever monospace font the browser has; the rest of the PC's set comes from that font.
"use strict";
(function () {
  const pc = {
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa",
  };
  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0, theme: pc, customGlyphs: true, cursorBlink: true,
    drawBoldTextInBrightColors: true, fontWeight: "normal", fontWeightBold: "normal",
    fontFamily: "'Terminus', 'DejaVu Sans Mono', 'Liberation Mono', monospace", fontSize: 16,
  });
  term.open(document.getElementById("terminal"));
  term.focus();
  const status = document.getElementById("status");
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  const socket = new WebSocket(scheme + location.host + "/call");
  socket.binaryType = "arraybuffer";
  const encoder = new TextEncoder();
  socket.onopen = function () { status.textContent = "Connected"; };
  socket.onmessage = function (event) { term.write(new Uint8Array(event.data)); };
  socket.onclose = function () {
    status.textContent = "The call has ended.";
    term.options.cursorBlink = false;
  };
  // Keys and pastes alike; xterm.js hands them over as text, sent on as UTF-8.
  term.onData(function (data) {
    if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
  });
  // For the browser tests, which read what the terminal shows.
  window.zoltTerminal = term;
  window.zoltSocket = socket;
})();
