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

// A data folder of the project's files whose connect window lists only
// `address`, its other lines as the project's window file has them.
function dataFolder(dir, address) {
  const data = path.join(dir, "data");
  fs.mkdirSync(data);
  for (const name of fs.readdirSync(process.env.CORVANE_DATA))
    if (name !== "cvConnect.win") fs.symlinkSync(path.join(process.env.CORVANE_DATA, name), path.join(data, name));
  const connect = fs.readFileSync(path.join(process.env.CORVANE_DATA, "cvConnect.win"), "latin1")
    .replace(/^popup\s+ipMN .*$/m, `popup ipMN item ip01 "${address}"`);
  fs.writeFileSync(path.join(data, "cvConnect.win"), connect);
  return data;
}

// For each control of a window that a label names, the label nearest on its
// left on the same row; it must be the control's own label.
async function labelsBesideTheirFields(page, win) {
  return page.evaluate((win) => {
    const box = document.querySelector(`section.window[data-window="${win}"]`);
    const labels = [...box.querySelectorAll(".c-label")];
    const result = [];
    for (const label of box.querySelectorAll("label.c-label[for]")) {
      const control = document.getElementById(label.htmlFor);
      if (!control || !control.matches("input, select")) continue;
      const c = control.getBoundingClientRect();
      const middle = c.top + c.height / 2;
      let nearest = null, gap = Infinity;
      for (const l of labels) {
        const r = l.getBoundingClientRect();
        if (r.width === 0 || r.top > middle || r.bottom < middle || r.right > c.left + 1) continue;
        if (c.left - r.right < gap) { gap = c.left - r.right; nearest = l; }
      }
      result.push({ field: control.dataset.tag, label: label.textContent, left: nearest ? nearest.textContent : null });
    }
    return result;
  }, win);
}

// The controls of the open windows that have no name a screen reader could
// say (a lone "_" is no name).
async function unnamedControls(page) {
  return page.evaluate(() => {
    const nameOf = (c) => {
      if (c.getAttribute("aria-label")) return c.getAttribute("aria-label");
      const by = c.getAttribute("aria-labelledby");
      if (by) return by.split(" ").map((id) => (document.getElementById(id) || {}).textContent || "").join(" ");
      if (c.labels && c.labels.length) return [...c.labels].map((l) => l.textContent).join(" ");
      return c.matches("button") ? c.textContent : "";
    };
    return [...document.querySelectorAll("section.window input, section.window select, section.window button, section.window [role=listbox]")]
      .filter((c) => !/[A-Za-z]{2}/.test(nameOf(c).trim()) || nameOf(c).trim() === c.dataset.tag)
      .map((c) => `${c.dataset.window || ""}/${c.dataset.tag || c.outerHTML.slice(0, 60)}`);
  });
}

// Pairs of map texts whose boxes overlap (texts hidden or removed do not count).
async function overlappingMapLabels(page) {
  return page.evaluate(() => {
    const boxes = [...document.querySelectorAll("#map text")].map((t) => [t.textContent, t.getBoundingClientRect()])
      .filter(([, r]) => r.width > 0);
    const pairs = [];
    for (let i = 0; i < boxes.length; ++i)
      for (let k = i + 1; k < boxes.length; ++k) {
        const [a, ra] = boxes[i], [b, rb] = boxes[k];
        if (ra.left < rb.right - 0.5 && rb.left < ra.right - 0.5 && ra.top < rb.bottom - 0.5 && rb.top < ra.bottom - 0.5)
          pairs.push(`${a} / ${b}`);
      }
    return pairs;
  });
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
  hostProgram.send("set-speed 140");

  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.locator("#status.live").waitFor({ timeout: WAIT });
  const link = page.locator("#link");
  await page.locator('#link[data-state="not-connected"]', { hasText: "not connected" }).waitFor({ timeout: WAIT });
  const shots = fs.mkdirSync(process.env.CORVANE_ARTEFACTS, { recursive: true }) && process.env.CORVANE_ARTEFACTS;
  const shot = (name) => path.join(process.env.CORVANE_ARTEFACTS, name);

  // The host menu by keyboard: it has the focus when the page opens.
  await page.keyboard.press("Enter");
  const main = page.locator('section.window[data-window="cvMN"]');
  await main.waitFor({ timeout: WAIT });
  await page.locator('[data-window="cvMN"][data-tag="hist"] td', { hasText: "Please choose your aircraft now" })
    .waitFor({ timeout: WAIT });

  // Every control of the main window has a name a screen reader can say.
  await assert.doesNotReject(page.getByRole("textbox", { name: "Message", exact: true }).waitFor({ timeout: WAIT }));
  await page.getByRole("combobox", { name: "Private message to" }).waitFor({ timeout: WAIT });
  await page.getByRole("combobox", { name: "Show traffic within" }).waitFor({ timeout: WAIT });
  await page.getByRole("spinbutton", { name: "Altitude offset (ft)" }).waitFor({ timeout: WAIT });
  await page.getByRole("button", { name: "Minimise the window" }).waitFor({ timeout: WAIT });
  assert.strictEqual(await page.locator('[data-window="cvMN"][data-tag="modT"]').getAttribute("aria-labelledby"),
    await page.locator('[data-window="cvMN"][data-tag="lXpd"]').getAttribute("id"));
  assert.match(await page.locator('[data-window="cvMN"][data-tag="text"]').getAttribute("title"), /\.msg CALLSIGN/);
  // The aircraft window's columns under plain names.
  await page.locator('[data-window="cvAC"][data-tag="list"] th', { hasText: "Type code" }).waitFor({ timeout: WAIT });

  await page.locator('[data-window="cvMN"][data-tag="mp__"]').selectOption({ index: 4 });
  await hostProgram.waitFor(/^console: Changed MP distance to: 40$/);

  // The About box shows its picture.
  await page.locator('details[data-window="cvMN"][data-tag="hlmn"] > summary').click();
  await page.locator('details[data-window="cvMN"][data-tag="hlmn"] [data-item="abut"]').click();
  const picture = page.locator('[data-window="cvPC"][data-tag="sPic"] canvas[role="img"]');
  await picture.waitFor({ timeout: WAIT });
  assert.deepStrictEqual(await picture.evaluate((c) => [c.width, c.height]), [32, 16]);
  await page.locator('[data-window="cvPC"][data-tag="okBn"]').click();

  await page.locator('details[data-window="cvMN"][data-tag="cnmn"] > summary').click();
  await page.locator('details[data-window="cvMN"][data-tag="cnmn"] [data-item="conn"]').click();
  const callsign = page.locator('[data-window="cvCN"][data-tag="csgn"]');
  await callsign.waitFor({ timeout: WAIT });
  // Connect waits while the aircraft window is open: the pilot picks a
  // Boeing 737-800 there first.
  await page.locator('[data-window="cvAC"][data-tag="list"] tr[data-row]', { hasText: "Boeing 737-800" }).first().click();
  await page.locator('[data-window="cvAC"][data-tag="list"] tr.selected', { hasText: "Boeing 737-800" }).waitFor({ timeout: WAIT });
  await page.locator('[data-window="cvAC"][data-tag="slBn"]').click();
  await page.locator('section.window[data-window="cvAC"]').waitFor({ state: "detached", timeout: WAIT });
  await callsign.fill("WEB123");
  await page.locator('[data-window="cvCN"][data-tag="user"]').fill("1001");
  await page.locator('[data-window="cvCN"][data-tag="pwd_"]').fill("pw");
  await page.locator('[data-window="cvCN"][data-tag="fnam"]').fill("Ann");
  await page.locator('[data-window="cvCN"][data-tag="lnam"]').fill("Lee");
  await page.locator('[data-window="cvCN"][data-tag="base"]').fill("LFPG");

  // Each field of the connect window has its own label on its left.
  const connectLabels = await labelsBesideTheirFields(page, "cvCN");
  assert.deepStrictEqual(connectLabels.map((r) => r.field), ["ipMN", "csgn", "user", "pwd_", "fnam", "lnam", "base"]);
  for (const row of connectLabels) assert.strictEqual(row.left, row.label, `beside ${row.field}`);
  await page.locator('section.window[data-window="cvCN"]').screenshot({ path: shot("connect.png") });

  await page.locator('[data-window="cvCN"][data-tag="okBn"]').click();
  await withOutput(hostProgram, hostProgram.waitFor(new RegExp(`^console: Connected to ${address.replace(/\./g, "\\.")} as WEB123$`)));
  // The header shows the link, and the terminal's status says the same.
  const connected = new RegExp(`^connected to ${address.replace(/\./g, "\\.")} as WEB123 since \\d\\d:\\d\\d:\\d\\d$`);
  await page.locator('#link[data-state="connected"]').waitFor({ timeout: WAIT });
  assert.match((await page.locator("#link-text").textContent()), connected);
  hostProgram.send("status");
  const status = await hostProgram.waitFor(/^status: connected to /);
  assert.strictEqual(status, "status: " + (await page.locator("#link-text").textContent()));

  // The demo's pilots report every 5 seconds: at least three of them are
  // drawn within one round of reports.
  await withOutput(hostProgram, page.waitForFunction(
    () => document.querySelectorAll("#map g.aircraft:not(.own)[data-callsign]").length >= 3, null, { timeout: WAIT }));

  // The ATC window from the main window's menu lists the tower.
  await page.locator('details[data-window="cvMN"][data-tag="atc_"] > summary').click();
  await page.locator('details[data-window="cvMN"][data-tag="atc_"] [data-item="atcd"]').click();
  await withOutput(hostProgram, page.locator('section.window[data-window="cvTC"] td', { hasText: "LFPG_TWR" })
    .first().waitFor({ timeout: WAIT }));

  // The command line by keyboard, twice: the host clears the line after
  // each, and the page shows it cleared, so the second is sent alone.
  const line = page.locator('[data-window="cvMN"][data-tag="text"]');
  await line.focus();
  await page.keyboard.type("Tower, WEB123 request taxi");
  await page.keyboard.press("Enter");
  await withOutput(hostProgram, hostProgram.waitFor(/^console: WEB123: Tower, WEB123 request taxi$/));
  await page.waitForFunction(() => document.querySelector('[data-window="cvMN"][data-tag="text"]').value === "", null, { timeout: WAIT });
  await page.keyboard.type(".msg LFPG_TWR hello");
  await page.keyboard.press("Enter");
  await withOutput(hostProgram, hostProgram.waitFor(/^console: LFPG_TWR <-- hello$/));
  await withOutput(hostProgram, page.locator("#console .line", { hasText: "[PRIVATE <LFPG_TWR>] WEB123, Tower, roger" })
    .waitFor({ timeout: WAIT }));
  await page.waitForFunction(() => document.querySelector('[data-window="cvMN"][data-tag="text"]').value === "", null, { timeout: WAIT });
  assert.ok(!hostProgram.lines.some((l) => l.includes("request taxi.msg")));

  // The transponder: a code that is not four octal digits is refused;
  // a good one, the mode and ident reach the plug-in as the host's own.
  const code = page.locator("#xpdr-code");
  await code.fill("7781");
  await code.press("Enter");
  await page.locator("#xpdr-error", { hasText: "four digits 0 to 7" }).waitFor({ timeout: WAIT });
  await code.fill("4721");
  await page.locator("#xpdr-mode").selectOption("6");
  await page.locator("#xpdr-state", { hasText: "Squawking 4721, altitude (mode C)" }).waitFor({ timeout: WAIT });
  assert.strictEqual(await page.locator("#xpdr-error").textContent(), "");
  await page.locator('[data-window="cvMN"][data-tag="modT"]', { hasText: "Mode C" }).waitFor({ timeout: WAIT });
  await page.getByRole("button", { name: "Ident" }).click();
  await page.locator("#xpdr-state .ident").waitFor({ timeout: WAIT });
  hostProgram.send("status");
  await hostProgram.waitFor(/^status: transponder 4721, altitude, ident$/);

  // The map at 40 nm near the airport: the own callsign, every aircraft's
  // ground speed (known from an aircraft's second report on), and no label
  // over another.
  await page.waitForFunction(() => [...document.querySelectorAll("#map g.aircraft:not(.own) title")]
    .filter((t) => !/ 0 kt /.test(t.textContent)).length >= 3, null, { timeout: WAIT });
  await page.locator("#map g.own text", { hasText: "WEB123" }).waitFor({ timeout: WAIT });
  assert.match(await page.locator("#map g.own text").textContent(), /140 kt/);
  for (const label of await page.locator("#map g.aircraft:not(.own) title").allTextContents())
    assert.match(label, / \d+ kt /);
  assert.deepStrictEqual(await overlappingMapLabels(page), []);

  await page.locator('section.window[data-window="cvTC"]').screenshot({ path: shot("atc.png") });
  await page.screenshot({ path: shot("web_ui.png") });
  await main.screenshot({ path: shot("main.png") });

  // The flight plan window: every field labelled, each label on its left.
  await page.locator('details[data-window="cvMN"][data-tag="atc_"] > summary').click();
  await page.locator('details[data-window="cvMN"][data-tag="atc_"] [data-item="fpln"]').click();
  await page.locator('section.window[data-window="cvFP"]').waitFor({ timeout: WAIT });
  await page.locator('button.close[data-window="cvTC"]').click();
  assert.deepStrictEqual(await unnamedControls(page), []);
  const planLabels = await labelsBesideTheirFields(page, "cvFP");
  assert.strictEqual(planLabels.length, 19);
  for (const row of planLabels) assert.strictEqual(row.left, row.label, `beside ${row.field}`);
  await page.locator('[data-window="cvFP"][data-tag="depP"]').fill("LFPG");
  await page.locator('[data-window="cvFP"][data-tag="dest"]').fill("EGLL");
  await page.locator('[data-window="cvFP"][data-tag="crzA"]').fill("FL350");
  await page.locator('[data-window="cvFP"][data-tag="_tas"]').fill("450");
  await page.locator('[data-window="cvFP"][data-tag="fplA"]').fill("LFPG ABB UL602 EGLL");
  // Room for the whole window above the console at the foot of the page.
  await page.setViewportSize({ width: 1400, height: 1700 });
  await page.locator('section.window[data-window="cvFP"]').screenshot({ path: shot("flight_plan.png") });
  await page.setViewportSize({ width: 1400, height: 1000 });
  await page.locator('button.close[data-window="cvFP"]').click();

  await page.locator('details[data-window="cvMN"][data-tag="P2Pm"] > summary').click();
  await page.locator('details[data-window="cvMN"][data-tag="P2Pm"] [data-item="sHos"]').click();
  await page.locator('section.window[data-window="cvPS"]').waitFor({ timeout: WAIT });
  await page.locator('section.window[data-window="cvPS"]').screenshot({ path: shot("session.png") });
  assert.deepStrictEqual(await unnamedControls(page), []);

  // The server goes away: the header says the link is lost.
  server.stop();
  await withOutput(hostProgram, page.locator('#link[data-state="lost"]', { hasText: "connection lost" })
    .waitFor({ timeout: WAIT }));
  console.log(`screenshots: ${shots}`);
  assert.deepStrictEqual(errors, []);
});
