// The sysop's wall in a real headless Chromium: node wall_page.js URL CHROMIUM
// With calls on nodes 1 and 2 (the test that runs this places them; node 1's caller has markup
// in its name and on its screen) and node 9 of the same home directory started without
// zolt-web, it logs in with a wrong password and then the right one, finds the three screens on
// the wall in the nodes' order, checks that no caller's text became markup, types DIR into
// node 1 and hangs node 2 up, accepting the confirmation.
"use strict";
const { launch, openPage, logIn, run } = require("./browser.js");

const [url, chromium] = process.argv.slice(2);
const wall = url.replace(/\/$/, "") + "/sysop";

async function screenOf(page, node, text) {
  try {
    await page.waitForFunction((n, t) => (window.zoltWall.text(n) || "").includes(t), { timeout: 10000 }, node, text);
  } catch (error) {
    const shown = await page.evaluate((n) => window.zoltWall.text(n), node);
    throw new Error(`node ${node} never showed "${text}"; it shows:\n${shown}`);
  }
}

async function main() {
  const browser = await launch(chromium);
  try {
    const { page, failures } = await openPage(browser);
    let confirmed = 0;
    page.on("dialog", async (dialog) => {
      if (dialog.type() === "confirm") {
        ++confirmed;
        await dialog.accept();
      } else {
        failures.push("a dialog opened: " + dialog.message());
        await dialog.dismiss();
      }
    });

    await logIn(page, wall, "not it");
    if (!(await page.$("input[name=password]")) || !(await page.$eval("#failed", (e) => !e.hidden)))
      throw new Error("a wrong password was not refused: " + page.url() + "\n" + (await page.content()));
    const cookies = await page.cookies();
    if (cookies.length !== 0) throw new Error("a refused log-in set a cookie");
    console.log("step: wrong password refused");

    await logIn(page, wall, "Wall Secret");
    if (!(await page.$("#grid"))) throw new Error("the right password did not open the wall");
    const session = (await page.cookies()).find((c) => c.name === "zolt_sysop");
    if (!session || !session.httpOnly || session.sameSite !== "Strict")
      throw new Error("the session cookie is not HttpOnly and SameSite=Strict: " + JSON.stringify(session));
    if (await page.evaluate(() => document.cookie.includes("zolt_sysop")))
      throw new Error("the page's script can read the session cookie");
    console.log("step: logged in");

    await screenOf(page, 1, "C:\\>");
    await screenOf(page, 1, "<img src=x");
    await screenOf(page, 2, "C:\\>");
    await screenOf(page, 9, "C:\\>");
    await page.waitForFunction(() => document.querySelectorAll(".node.free").length === 2);
    const labels = await page.$$eval("#grid .node p", (all) => all.map((p) => p.textContent).join(", "));
    if (labels !== "Node 1, Node 2, Node 3: free, Node 4: free, Node 9")
      throw new Error("the wall's nodes: " + labels);
    console.log("step: the calls on the wall, the other nodes free");

    // The caller's markup is cells on a canvas: no element, script or handler came of it.
    const injected = await page.evaluate(() => ({
      scripts: document.scripts.length,
      images: document.images.length,
      pwned: window.pwned,
    }));
    if (injected.scripts !== 1 || injected.images !== 0 || injected.pwned !== undefined)
      throw new Error("a caller's text changed the page: " + JSON.stringify(injected));
    console.log("step: no markup of a caller's");

    await page.evaluate(() => window.zoltWall.openNode(1));
    await page.focus("#full-screen");
    await page.keyboard.type("DIR");
    await page.keyboard.press("Enter");
    await screenOf(page, 1, "README");
    console.log("step: typed into node 1");

    await page.click("#detach");
    await page.evaluate(() => window.zoltWall.openNode(2));
    await page.click("#hang-up");
    await page.waitForFunction(() => window.zoltWall.text(2) === null, { timeout: 10000 });
    if (confirmed !== 1) throw new Error("the hang-up asked no confirmation");
    console.log("step: node 2 hung up");

    if (failures.length) throw new Error("the page failed: " + failures.join("; "));
  } finally {
    await browser.close();
  }
}

run(main);
