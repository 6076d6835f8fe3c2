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
    // Decorations, which draw blink (below), are still among xterm.js's proposed API.
    allowProposedApi: true,
  });
  term.open(document.getElementById("terminal"));
  term.focus();
  showBlink(term, pc);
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
  // xterm.js keeps the blink attribute but draws such text steady. Every half second, as the
  // sysop's wall blinks, the blinking cells are hidden by decorations that draw their text in
  // their own background colour, and shown again by taking the decorations away; text written
  // while hidden is looked at afresh. Nothing is decorated while nothing blinks.
  function showBlink(term, theme) {
    const palette = [theme.black, theme.red, theme.green, theme.yellow, theme.blue, theme.magenta,
                     theme.cyan, theme.white, theme.brightBlack, theme.brightRed, theme.brightGreen,
                     theme.brightYellow, theme.brightBlue, theme.brightMagenta, theme.brightCyan,
                     theme.brightWhite];
    const hex = (rgb) => "#" + rgb.toString(16).padStart(6, "0");
    // The colour a cell's background is drawn in (its foreground's, when inverse); the board
    // sends only the PC's sixteen colours.
    function background(cell) {
      const inverse = cell.isInverse() !== 0;
      if (inverse ? cell.isFgDefault() : cell.isBgDefault()) return inverse ? theme.foreground : theme.background;
      const colour = inverse ? cell.getFgColor() : cell.getBgColor();
      if (inverse ? cell.isFgRGB() : cell.isBgRGB()) return hex(colour);
      return colour < 16 ? palette[colour] : theme.background;
    }
    let hidden = false;
    let shown = [];
    function clear() {
      for (const decoration of shown) {
        decoration.marker.dispose();
        decoration.dispose();
      }
      shown = [];
    }
    // One decoration for each run of blinking cells on a row with the same background.
    function hide() {
      clear();
      const buffer = term.buffer.active;
      if (buffer.type !== "normal") return;
      let cell;
      for (let row = 0; row < term.rows; ++row) {
        const line = buffer.getLine(buffer.viewportY + row);
        if (!line) continue;
        for (let col = 0; col < term.cols;) {
          cell = line.getCell(col, cell);
          if (!cell || !cell.isBlink()) {
            ++col;
            continue;
          }
          const colour = background(cell);
          let end = col + 1;
          while (end < term.cols && (cell = line.getCell(end, cell)) && cell.isBlink() && background(cell) === colour) ++end;
          const marker = term.registerMarker(buffer.viewportY + row - (buffer.baseY + buffer.cursorY));
          const decoration = marker && term.registerDecoration({ marker: marker, x: col, width: end - col,
                                                                  foregroundColor: colour, layer: "top" });
          if (decoration) shown.push(decoration);
          else if (marker) marker.dispose();
          col = end;
        }
      }
    }
    setInterval(function () {
      hidden = !hidden;
      if (hidden) hide();
      else clear();
    }, 500);
    term.onWriteParsed(function () { if (hidden) hide(); });
  }

  // For the browser tests, which read what the terminal shows.
  window.zoltTerminal = term;
  window.zoltSocket = socket;
})();
