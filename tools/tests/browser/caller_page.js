// The caller's page in a real headless Chromium: node caller_page.js URL CHROMIUM
// Each step reads what the terminal shows through xterm.js's own buffer, as the caller sees it;
// a failed step exits 1 with the screen. The last step closes the tab, and the test that runs
// this checks that the call ended as a lost carrier.
"use strict";
const { launch, openPage, run } = require("./browser.js");

const [url, chromium] = process.argv.slice(2);

// The terminal's 25 rows as text.
async function screen(page) {
  return page.evaluate(() => {
    const buffer = window.zoltTerminal.buffer.active;
    const rows = [];
    for (let y = 0; y < window.zoltTerminal.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      rows.push(line ? line.translateToString(true) : "");
    }
    return rows.join("\n");
  });
}

// Waits for text to be on the screen count times or more (the prompt comes back after each
// command), without polling: the page is asked again after each write that the terminal takes.
async function waitFor(page, text, count = 1) {
  try {
    await page.waitForFunction(
      (wanted, times) => {
        const term = window.zoltTerminal;
        const buffer = term.buffer.active;
        let all = "";
        for (let y = 0; y < term.rows; ++y) {
          const line = buffer.getLine(buffer.viewportY + y);
          all += (line ? line.translateToString(true) : "") + "\n";
        }
        return all.split(wanted).length - 1 >= times;
      },
      { timeout: 10000, polling: "mutation" },
      text, count);
  } catch (error) {
    throw new Error(`"${text}" (x${count}) never shown; the screen:\n${await screen(page)}`);
  }
}

async function main() {
  const browser = await launch(chromium);
  try {
    const { page, failures } = await openPage(browser);
    page.on("requestfailed", (request) => failures.push("request failed: " + request.url()));
    await page.goto(url, { waitUntil: "load" });
    await waitFor(page, "C:\\>");
    console.log("step: prompt reached");
    const size = await page.evaluate(() => [window.zoltTerminal.cols, window.zoltTerminal.rows]);
    if (size[0] !== 80 || size[1] !== 25) throw new Error("the terminal is " + size.join("x"));

    await page.keyboard.type("DIR");
    await page.keyboard.press("Enter");
    await waitFor(page, "README");
    await waitFor(page, "C:\\>", 2);
    console.log("step: DIR listed");

    // Backspace erases; cursor keys are dropped whole rather than typed into the line.
    await page.keyboard.type("DIX");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("R");
    for (const key of ["ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "Home", "Delete"])
      await page.keyboard.press(key);
    await page.keyboard.press("Enter");
    await waitFor(page, "C:\\>", 3);
    const afterKeys = await screen(page);
    if ((afterKeys.match(/README/g) || []).length < 2 || /Bad command|Invalid/.test(afterKeys))
      throw new Error("Backspace and cursor keys did not leave DIR:\n" + afterKeys);
    console.log("step: Backspace and cursor keys");

    await page.keyboard.type("CLS");
    await page.keyboard.press("Enter");
    await page.keyboard.type("TYPE BOXES.TXT");
    await page.keyboard.press("Enter");
    await waitFor(page, "╚══╝");
    const boxes = await screen(page);
    for (const row of ["╔══╗", "║░▒║", "╚══╝"])
      if (!boxes.includes(row)) throw new Error("no " + row + " on the screen:\n" + boxes);
    // The glyphs are xterm.js's own drawing, not whatever a font has at those code points.
    const custom = await page.evaluate(() => window.zoltTerminal.options.customGlyphs);
    if (!custom) throw new Error("box drawing is left to the font");
    console.log("step: CP437 box drawing");

    // Blinking text blinks at the wall's rate: in samples taken over more than a second its
    // cells show text in some and only their background in others, while the steady text beside
    // it shows in every one. Samples are what Chromium painted, read as pixels.
    await page.keyboard.type("TYPE BLINK.TXT");
    await page.keyboard.press("Enter");
    await waitFor(page, "BLINKING STEADY");
    const clips = await page.evaluate(() => {
      const term = window.zoltTerminal;
      const buffer = term.buffer.active;
      const box = document.querySelector("#terminal .xterm-screen").getBoundingClientRect();
      const width = box.width / term.cols, height = box.height / term.rows;
      for (let y = 0; y < term.rows; ++y) {
        const line = buffer.getLine(buffer.viewportY + y);
        const at = line.translateToString(true).indexOf("BLINKING STEADY");
        if (at < 0) continue;
        // A pixel inside each edge, so that no neighbour's pixels count.
        const clip = (col, cells) => ({ x: Math.ceil(box.left + col * width) + 1, y: Math.ceil(box.top + y * height) + 1,
                                        width: Math.floor(cells * width) - 3, height: Math.floor(height) - 3 });
        return { blinking: clip(at, 8), steady: clip(at + 9, 6),
                 attributes: [line.getCell(at).isBlink() !== 0, line.getCell(at + 9).isBlink() !== 0] };
      }
      return null;
    });
    if (!clips || !clips.attributes[0] || clips.attributes[1])
      throw new Error("the terminal did not take ESC[5m as blink: " + JSON.stringify(clips));
    const shots = [];
    for (let i = 0; i < 8; ++i) {
      shots.push([await page.screenshot({ clip: clips.blinking, encoding: "base64" }),
                  await page.screenshot({ clip: clips.steady, encoding: "base64" })]);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    // How many of a sample's pixels are far from its background (blue for the blinking text,
    // black for the steady): the text's ink. A blank tab reads the pixels, as the board's page
    // takes no images but its own; it opens after the sampling, which it would otherwise pause.
    const reader = await browser.newPage();
    const ink = (png, background) => reader.evaluate(async (data, bg) => {
      const image = new Image();
      image.src = "data:image/png;base64," + data;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      let count = 0;
      for (let i = 0; i < pixels.length; i += 4)
        if (Math.abs(pixels[i] - bg[0]) + Math.abs(pixels[i + 1] - bg[1]) + Math.abs(pixels[i + 2] - bg[2]) > 96) ++count;
      return count;
    }, png, background);
    const blinking = [], steady = [];
    for (const [blinkShot, steadyShot] of shots) {
      blinking.push(await ink(blinkShot, [0, 0, 0xaa]));
      steady.push(await ink(steadyShot, [0, 0, 0]));
    }
    await reader.close();
    if (!blinking.some((n) => n === 0) || !blinking.some((n) => n > 20) || !steady.every((n) => n > 20))
      throw new Error("no blink: ink of the blinking text " + blinking.join(",") + ", of the steady " + steady.join(","));
    console.log("step: blink");

    if (failures.length) throw new Error("the page failed: " + failures.join("; "));
    await page.close();
    console.log("step: tab closed");
  } finally {
    await browser.close();
  }
}

run(main);
