// What the browser scripts share: Chromium started headless as the tests run it, and a script's
// end (exit 0, or 1 with the reason).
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

function run(main) {
  main().then(
    () => process.exit(0),
    (error) => {
      console.error(error.message);
      process.exit(1);
    });
}

module.exports = { launch, run };
