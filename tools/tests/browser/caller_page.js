// The caller's page in a real headless Chromium: node caller_page.js URL CHROMIUM
// Each step reads what the terminal shows through xterm.js's own buffer, as the caller sees it;
// a failed step exits 1 with the screen. The last step closes the tab, and the test that runs
// this checks that the call ended as a lost carrier.
"use strict";
const { launch, run } = require("./browser.js");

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
    const page = await browser.newPage();
    const failures = [];
    page.on("pageerror", (error) => failures.push(error.message));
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

    if (failures.length) throw new Error("the page failed: " + failures.join("; "));
    await page.close();
    console.log("step: tab closed");
  } finally {
    await browser.close();
  }
}

run(main);
