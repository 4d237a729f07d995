// The browser view of corvane-host in headless Chromium: the pilot opens the
// main window and the connect window from the page, types a callsign,
// connects to the demo network on a loopback address of the test's own, sees
// its pilots on the map and its tower in the ATC window, and sends the tower
// a message from the command line. Keeps a screenshot.
//
// Run by ctest with CORVANE_HOST_EXE, CORVANE_TEST_SERVER_EXE, CORVANE_DATA
// and CORVANE_ARTEFACTS set; exits 77 (skipped) when Chromium or the
// node_modules folder is missing.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const net = require("node:net");
const { spawn } = require("node:child_process");
const test = require("node:test");
const assert = require("node:assert");

const CHROMIUM = "/usr/bin/chromium";
const WAIT = 20000; // generous: it bounds a wait, it never measures speed

function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(77);
}

if (!fs.existsSync(CHROMIUM)) skip(`no browser at ${CHROMIUM} (Debian package chromium)`);
let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch (e) {
  skip("playwright-core is not installed: run npm ci in tests/browser");
}
for (const name of ["CORVANE_HOST_EXE", "CORVANE_TEST_SERVER_EXE", "CORVANE_DATA", "CORVANE_ARTEFACTS"])
  if (!process.env[name]) skip(`${name} is not set (the test runs from ctest)`);

// A loopback address no other running test uses: from the process id, in
// 127.200.0.0 and up.
function ownAddress() {
  const n = process.pid % (254 * 256 * 50);
  return `127.${200 + Math.floor(n / (254 * 256))}.${Math.floor(n / 254) % 256}.${(n % 254) + 1}`;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A child whose output lines can be waited for.
function start(exe, args, options) {
  const child = spawn(exe, args, { stdio: ["pipe", "pipe", "pipe"], ...options });
  const lines = [];
  const waiters = [];
  let partial = "";
  const take = (chunk) => {
    partial += chunk;
    const parts = partial.split("\n");
    partial = parts.pop();
    for (const line of parts) {
      lines.push(line);
      for (const w of [...waiters]) if (w.re.test(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
    }
  };
  child.stdout.setEncoding("latin1").on("data", take);
  child.stderr.setEncoding("latin1").on("data", take);
  return {
    child,
    lines,
    send: (line) => child.stdin.write(line + "\n"),
    waitFor(re, ms = WAIT) {
      const seen = lines.find((l) => re.test(l));
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const w = { re, resolve };
        waiters.push(w);
        setTimeout(() => reject(new Error(`no line matched ${re} in ${ms} ms; got:\n${lines.join("\n")}`)), ms);
      });
    },
    stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
    },
  };
}

// A data folder of the project's files whose connect window lists only `address`.
function dataFolder(dir, address) {
  const data = path.join(dir, "data");
  fs.mkdirSync(data);
  for (const name of fs.readdirSync(process.env.CORVANE_DATA))
    if (name !== "cvConnect.win") fs.symlinkSync(path.join(process.env.CORVANE_DATA, name), path.join(data, name));
  fs.writeFileSync(path.join(data, "cvConnect.win"),
    `window "Connect"\npopup ipMN item ip01 "${address}"\nlabel lCsg text "Callsign"\nfield csgn\n` +
    `label lUsr text "User ID"\nfield user\nlabel lPwd text "Password"\nfield pwd_ password\n` +
    `field fnam\nfield lnam\nfield base\nbutton okBn text "Connect"\n`);
  return data;
}

// Leaves the host's output in the failure, so that a wait that ran out says why.
function withOutput(host, promise) {
  return promise.catch((e) => {
    throw new Error(`${e.message}\nhost:\n${host.lines.join("\n")}`);
  });
}

test("the pilot connects from the page to the demo network, sees its traffic and talks to the tower", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-browser-"));
  const address = ownAddress();
  const port = await freePort();
  const metarPort = await freePort();
  const server = start(process.env.CORVANE_TEST_SERVER_EXE, ["--demo", address, "--metar-port", String(metarPort)]);
  const settings = path.join(dir, "host.ini");
  fs.writeFileSync(settings, `[Corvane]\nMetarHost=${address}:${metarPort}\n`, { mode: 0o600 });
  const hostProgram = start(process.env.CORVANE_HOST_EXE,
    ["--data", dataFolder(dir, address), "--settings", settings, "--work", path.join(dir, "work"),
      "--ui", String(port)],
    { env: { ...process.env, XDG_CONFIG_HOME: path.join(dir, "config") } });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  t.after(async () => {
    await browser.close();
    hostProgram.stop();
    server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  await server.waitFor(/^demo around LFPG: /);
  await hostProgram.waitFor(/^host: the browser view is at /);
  // Script commands and the page work together: the terminal places the
  // aircraft near the demo's airport.
  hostProgram.send("set-position 49.02 2.50 3000");
  hostProgram.send("set-heading 270");

  const page = await browser.newPage({ viewport: { width: 1400, height: 980 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.locator("#status.live").waitFor({ timeout: WAIT });

  // The host menu by keyboard: it has the focus when the page opens.
  await page.keyboard.press("Enter");
  const main = page.locator('section.window[data-window="cvMN"]');
  await main.waitFor({ timeout: WAIT });
  await page.locator('[data-window="cvMN"][data-tag="hist"] td', { hasText: "Please choose your aircraft now" })
    .waitFor({ timeout: WAIT });

  await page.locator('[data-window="cvMN"][data-tag="mp__"]').selectOption({ index: 4 });
  await hostProgram.waitFor(/^console: Changed MP distance to: 40$/);

  await page.locator('details[data-window="cvMN"][data-tag="cnmn"] > summary').click();
  await page.locator('details[data-window="cvMN"][data-tag="cnmn"] [data-item="conn"]').click();
  const callsign = page.locator('[data-window="cvCN"][data-tag="csgn"]');
  await callsign.waitFor({ timeout: WAIT });
  // Connect waits while the aircraft window is open.
  await page.locator('button.close[data-window="cvAC"]').click();
  await page.locator('section.window[data-window="cvAC"]').waitFor({ state: "detached", timeout: WAIT });
  await callsign.fill("WEB123");
  await page.locator('[data-window="cvCN"][data-tag="user"]').fill("1001");
  await page.locator('[data-window="cvCN"][data-tag="pwd_"]').fill("pw");
  await page.locator('[data-window="cvCN"][data-tag="okBn"]').click();
  await withOutput(hostProgram, hostProgram.waitFor(new RegExp(`^console: Connected to ${address.replace(/\./g, "\\.")} as WEB123$`)));

  // The demo's pilots report every 5 seconds: at least three of them are
  // drawn within one round of reports.
  await withOutput(hostProgram, page.waitForFunction(
    () => document.querySelectorAll("#map g.aircraft:not(.own)[data-callsign]").length >= 3, null, { timeout: WAIT }));

  // The ATC window from the main window's menu lists the tower.
  await page.locator('details[data-window="cvMN"][data-tag="atc_"] > summary').click();
  await page.locator('details[data-window="cvMN"][data-tag="atc_"] [data-item="atcd"]').click();
  await withOutput(hostProgram, page.locator('section.window[data-window="cvTC"] td', { hasText: "LFPG_TWR" })
    .first().waitFor({ timeout: WAIT }));

  // The command line by keyboard: Enter sends it; the tower answers.
  const line = page.locator('[data-window="cvMN"][data-tag="text"]');
  await line.focus();
  await page.keyboard.type(".msg LFPG_TWR hello");
  await page.keyboard.press("Enter");
  await withOutput(hostProgram, page.locator("#console .line", { hasText: "[PRIVATE <LFPG_TWR>] WEB123, Tower, roger" })
    .waitFor({ timeout: WAIT }));

  fs.mkdirSync(process.env.CORVANE_ARTEFACTS, { recursive: true });
  const shot = path.join(process.env.CORVANE_ARTEFACTS, "web_ui.png");
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);
  assert.deepStrictEqual(errors, []);
});
