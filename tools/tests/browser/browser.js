// What the browser scripts share: Chromium started headless as the tests run it, a page that
// keeps its scripts' errors, the wall's log-in, and a script's end (exit 0, or 1 with the
// reason).
"use strict";
const puppeteer = require("puppeteer-core");

function launch(chromium) {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    // Root (as CI runs) has no user namespace sandbox for Chromium to drop into.
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions"],
  });
}

// A new page of the browser, and the errors its scripts throw, for the script to fail on at its
// end.
async function openPage(browser) {
  const page = await browser.newPage();
  const failures = [];
  page.on("pageerror", (error) => failures.push(error.message));
  return { page, failures };
}

// The wall's log-in form at wall (the /sysop address), sent with password.
async function logIn(page, wall, password) {
  await page.goto(wall, { waitUntil: "load" });
  await page.type("input[name=password]", password);
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("form button")]);
}

function run(main) {
  main().then(
    () => process.exit(0),
    (error) => {
      console.error(error.message);
      process.exit(1);
    });
}

module.exports = { launch, openPage, logIn, run };
