// The wall in a real headless Chromium with a node of another machine: node
// wall_elsewhere_page.js URL CHROMIUM NODE LABEL HINT
// Logs in, waits for that node's tile to show LABEL (its machine and its caller, whose name holds
// markup) and HINT (how to watch it), checks that the name became no markup, and that a click on
// the tile opens no screen, since none can come from there.
"use strict";
const { launch, openPage, logIn, run } = require("./browser.js");

const [url, chromium, node, label, hint] = process.argv.slice(2);
const number = Number(node);

async function main() {
  const browser = await launch(chromium);
  try {
    const { page, failures } = await openPage(browser);
    await logIn(page, url.replace(/\/$/, "") + "/sysop", "Wall Secret");
    try {
      await page.waitForFunction((n, l) => (window.zoltWall.label(n) || {}).label === l, { timeout: 10000 }, number, label);
    } catch (error) {
      const shown = await page.evaluate((n) => JSON.stringify(window.zoltWall.label(n)), number);
      throw new Error(`node ${number} never showed "${label}"; it shows ${shown}`);
    }
    const shown = await page.evaluate((n) => window.zoltWall.label(n), number);
    if (shown.hint !== hint) throw new Error("the hint: " + shown.hint);
    console.log("step: the node of the other machine on the wall");

    const injected = await page.evaluate(() => ({ bold: document.querySelectorAll("#grid b").length, pwned: window.pwned }));
    if (injected.bold !== 0 || injected.pwned !== undefined)
      throw new Error("a caller's name changed the page: " + JSON.stringify(injected));
    await page.click("#grid .node.elsewhere");
    if (await page.$eval("#full", (e) => !e.hidden)) throw new Error("a click opened a screen that can't come");
    console.log("step: nothing to open");

    if (failures.length) throw new Error("the page failed: " + failures.join("; "));
  } finally {
    await browser.close();
  }
}

run(main);
