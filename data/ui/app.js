// The browser view of corvane-host: draws the host's windows, the map and
// the console from the state sections the host streams, and posts the
// pilot's clicks and typing back as host actions.
"use strict";

const SVG = "http://www.w3.org/2000/svg";
const RANGES = [5, 10, 20, 40, 80, 160, 320];

const sections = {};          // key -> parsed section
const drawn = new Map();      // "WIN/TAG" -> {el, json}
const typed = new Map();      // "WIN/TAG" -> text typed but not yet sent
let rangeIndex = 3;
let replaceAll = false;

function el(tag, attrs = {}, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function svg(tag, attrs = {}, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

// Actions go out one after another, so the host queues them in the order
// the pilot made them.
let sending = Promise.resolve();

function post(action) {
  // Text typed into fields reaches the host before the action that uses it.
  if (action.do !== "text") flushTyped();
  sending = sending.then(() => send(action));
  return sending;
}

async function send(action) {
  try {
    const r = await fetch("/api/action", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(action),
    });
    if (!r.ok) setStatus("refused: " + (await r.json()).error, false);
  } catch (e) {
    setStatus("host unreachable", false);
  }
}

function flushTyped() {
  for (const [key, text] of typed) {
    const [window, tag] = key.split("/");
    post({ do: "text", window, tag, text });
  }
  typed.clear();
}

function setStatus(text, live) {
  const s = document.getElementById("status");
  s.textContent = text;
  s.classList.toggle("live", live);
}

// ---- windows ----

function ids(win, c) {
  return { "data-window": win, "data-tag": c.tag };
}

// A document id for a component: tags may hold blanks and any character.
function domId(win, tag) {
  return "c-" + [...(win + tag)].map((ch) => (/[A-Za-z0-9]/.test(ch) ? ch : "_" + ch.charCodeAt(0).toString(16))).join("");
}

// The element that takes the focus and carries the accessible name.
function controlOf(e) {
  return e.matches("input, select, button, [tabindex]") ? e : e.querySelector("input, select, button") || e;
}

function makeComponent(win, c) {
  const key = win + "/" + c.tag;
  const id = domId(win, c.tag);
  let e;
  switch (c.kind) {
    case "menu":
      e = el("details", { class: "menu c-menu", ...ids(win, c) });
      e.append(el("summary"), el("div", { class: "items", role: "menu" }));
      e.addEventListener("keydown", (ev) => {
        if (ev.key === "Escape") { e.open = false; e.querySelector("summary").focus(); }
      });
      break;
    case "popup":
      e = el("select", { class: "c-popup", id, ...ids(win, c) });
      e.addEventListener("change", () => post({ do: "choose", window: win, tag: c.tag, item: e.selectedIndex }));
      break;
    case "field":
      e = el("input", { class: "c-field", id, type: c.password ? "password" : "text", autocomplete: "off", ...ids(win, c) });
      e.addEventListener("input", () => typed.set(key, e.value));
      e.addEventListener("change", () => {
        if (typed.has(key)) { typed.delete(key); post({ do: "text", window: win, tag: c.tag, text: e.value }); }
      });
      e.addEventListener("keydown", (ev) => {
        if (ev.key !== "Enter") return;
        ev.preventDefault();
        typed.delete(key);
        post({ do: "enter", window: win, tag: c.tag, text: e.value });
      });
      break;
    case "button":
      e = el("button", { class: "c-button", id, ...ids(win, c) });
      e.addEventListener("click", () => post({ do: "click", window: win, tag: c.tag }));
      break;
    case "checkbox":
    case "radio": {
      e = el("label", { class: "c-" + c.kind });
      const box = el("input", { type: c.kind, id, ...ids(win, c) });
      if (c.kind === "radio") box.name = win + "-" + (c.group || "radio");
      box.addEventListener("change", () => post({ do: "check", window: win, tag: c.tag, state: box.checked ? 1 : 0 }));
      e.append(box, el("span"));
      break;
    }
    case "list":
      e = el("div", { class: "c-list", id, tabindex: "0", role: "listbox", ...ids(win, c) });
      e.append(el("table"));
      e.addEventListener("click", (ev) => {
        const tr = ev.target.closest("tr[data-row]");
        if (tr) post({ do: "select", window: win, tag: c.tag, row: Number(tr.dataset.row) });
      });
      e.addEventListener("keydown", (ev) => {
        const list = drawn.get(key).state;
        if (ev.key !== "ArrowDown" && ev.key !== "ArrowUp") return;
        ev.preventDefault();
        const last = list.rows.length - 1;
        const row = Math.max(0, Math.min(last, list.selectedRow + (ev.key === "ArrowDown" ? 1 : -1)));
        if (last >= 0) post({ do: "select", window: win, tag: c.tag, row });
      });
      break;
    case "value":
      e = el("input", { class: "c-value", id, type: "number", step: "1", ...ids(win, c) });
      e.addEventListener("change", () => post({ do: "value", window: win, tag: c.tag, value: Math.trunc(Number(e.value) || 0) }));
      break;
    case "picture":
      e = el("figure", { class: "c-picture", id, ...ids(win, c) });
      break;
    default:
      // A label that names a control is the control's <label>.
      e = c.for
        ? el("label", { class: "c-label row-label", id, for: domId(win, c.for), ...ids(win, c) })
        : el("span", { class: "c-label", id, ...ids(win, c) });
  }
  return e;
}

function updateComponent(win, c, e, before) {
  const key = win + "/" + c.tag;
  switch (c.kind) {
    case "menu": {
      e.querySelector("summary").textContent = c.text || c.tag;
      const items = e.querySelector(".items");
      items.replaceChildren(...c.items.map((item, i) => {
        const b = el("button", { role: "menuitem", "data-item": item.tag || String(i) }, item.text);
        b.addEventListener("click", () => {
          e.open = false;
          post({ do: "choose", window: win, tag: c.tag, item: i });
        });
        return b;
      }));
      break;
    }
    case "popup":
      e.replaceChildren(...c.items.map((item, i) => el("option", { value: String(i), "data-item": item.tag || String(i) }, item.text)));
      e.selectedIndex = c.selected;
      break;
    case "field":
      if (c.password) e.placeholder = "\u2022".repeat(c.masked || 0);
      if (!(document.activeElement === e && typed.has(key)) && !c.password) e.value = c.text;
      if (c.password && !typed.has(key) && document.activeElement !== e) e.value = "";
      if (c.tag === "text") e.classList.add("wide");
      break;
    case "button":
      e.textContent = c.text || c.tag;
      e.classList.toggle("pressed", !!c.state);
      break;
    case "checkbox":
    case "radio":
      e.querySelector("input").checked = !!c.check;
      e.querySelector("span").textContent = c.text || c.tag;
      break;
    case "list": {
      const table = el("table");
      if (c.columns.length) {
        const head = el("tr");
        for (const col of c.columns) head.append(el("th", {}, col.title));
        table.appendChild(el("thead")).append(head);
      }
      const body = table.appendChild(el("tbody"));
      c.rows.forEach((row, i) => {
        const tr = el("tr", { "data-row": String(i) });
        if (i === c.selectedRow) tr.classList.add("selected");
        for (const cell of row.length ? row : [""]) tr.append(el("td", {}, cell));
        body.append(tr);
      });
      e.replaceChildren(table);
      e.classList.toggle("console", !!c.console);
      const shown = c.shownRow >= 0 ? body.children[c.shownRow] : null;
      if (shown && (!before || before.shownRow !== c.shownRow || before.rows.length !== c.rows.length))
        e.scrollTop = shown.offsetTop - e.clientHeight + shown.offsetHeight + 20;
      break;
    }
    case "value":
      if (document.activeElement !== e) e.value = String(c.value);
      break;
    case "picture":
      drawPicture(e, c);
      break;
    default:
      e.textContent = c.text;
  }
  nameControl(win, c, e);
  if (c.focused && !(before && before.focused)) {
    const target = e.matches("input, select, button, [tabindex]") ? e : e.querySelector("input, select, button");
    if (target) target.focus();
  }
}

// Tooltips, and an accessible name for a control whose own text says
// little ("_") and which no label names.
function nameControl(win, c, e) {
  const control = controlOf(e);
  if (c.tip) { e.title = c.tip; control.title = c.tip; }
  const labelled = sections["window " + win] &&
    sections["window " + win].components.some((o) => o.kind === "label" && o.for === c.tag);
  if (labelled) control.setAttribute("aria-labelledby", domId(win, labelOf(win, c.tag)));
  else if (c.kind !== "label" && c.kind !== "menu" && (c.tip || (c.text || "").length <= 1))
    control.setAttribute("aria-label", c.tip || c.text || c.tag);
}

function labelOf(win, tag) {
  const w = sections["window " + win];
  const label = w && w.components.find((o) => o.kind === "label" && o.for === tag);
  return label ? label.tag : "";
}

// A picture as its bitmap, one canvas pixel a bit (1 is black).
function drawPicture(e, c) {
  if (!c.bitmap) {
    e.textContent = c.picture ? "(cannot show " + c.picture + ")" : "(no picture)";
    return;
  }
  const { width, height, rows } = c.bitmap;
  const canvas = el("canvas", { width: String(width), height: String(height), role: "img", "aria-label": "About picture (" + c.picture + ")" });
  const g = canvas.getContext("2d");
  g.fillStyle = "#fff";
  g.fillRect(0, 0, width, height);
  g.fillStyle = "#000";
  rows.forEach((row, y) => { for (let x = 0; x < width; ++x) if (row[x] === "1") g.fillRect(x, y, 1, 1); });
  e.replaceChildren(canvas);
}

// A label with "for" and the control it names share one row, the label on
// the left; the row element is kept between redraws.
function rowOf(win, c, target, label) {
  const key = win + "/row " + c.tag;
  let entry = drawn.get(key);
  if (!entry) {
    entry = { el: el("div", { class: "row", "data-row-for": c.tag }) };
    drawn.set(key, entry);
  }
  const row = entry.el;
  row.classList.toggle("above", c.kind === "list");
  row.classList.toggle("short", c.kind === "label" || c.kind === "value");
  if (row.children[0] !== label || row.children[1] !== target || row.children.length !== 2)
    row.replaceChildren(label, target);
  return row;
}

function drawWindow(w) {
  const host = document.getElementById("windows");
  let box = host.querySelector(`section.window[data-window="${CSS.escape(w.tag)}"]`);
  if (!box) {
    box = el("section", { class: "window", "data-window": w.tag, "aria-label": w.title || w.tag });
    const title = el("h2", {}, w.title || w.tag);
    title.append(el("small", {}, w.tag));
    const close = el("button", { class: "close", "data-window": w.tag, "aria-label": "Close " + (w.title || w.tag), title: "Close" }, "\u00d7");
    close.addEventListener("click", () => post({ do: "close", window: w.tag }));
    box.append(title, close, el("div", { class: "menubar" }), el("div", { class: "body" }));
    host.append(box);
  }
  box.classList.toggle("minimized", w.minimized);
  const menubar = box.querySelector(".menubar"), body = box.querySelector(".body");
  const wanted = [];
  for (const c of w.components) {
    const key = w.tag + "/" + c.tag;
    const json = JSON.stringify(c);
    let entry = drawn.get(key);
    if (!entry || entry.state.kind !== c.kind) {
      entry = { el: makeComponent(w.tag, c), json: "", state: null };
      drawn.set(key, entry);
    }
    if (entry.json !== json) {
      updateComponent(w.tag, c, entry.el, entry.state);
      entry.json = json;
      entry.state = c;
    }
  }
  const byTag = new Map(w.components.map((c) => [c.tag, c]));
  const labels = new Map(w.components.filter((c) => c.kind === "label" && c.for && byTag.has(c.for)).map((c) => [c.for, c]));
  for (const c of w.components) {
    const e = drawn.get(w.tag + "/" + c.tag).el;
    if (c.kind === "label" && labels.get(c.for) === c) continue; // drawn in its control's row
    const label = labels.get(c.tag);
    wanted.push([c.kind === "menu" ? menubar : body, label ? rowOf(w.tag, c, e, drawn.get(w.tag + "/" + label.tag).el) : e]);
  }
  // Keep the window file's order without moving elements that are in place.
  const next = new Map([[menubar, 0], [body, 0]]);
  for (const [parent, e] of wanted) {
    const i = next.get(parent);
    if (parent.children[i] !== e) parent.insertBefore(e, parent.children[i] || null);
    next.set(parent, i + 1);
  }
  for (const parent of [menubar, body])
    while (parent.children.length > next.get(parent)) parent.lastElementChild.remove();
}

function removeWindow(tag) {
  const box = document.querySelector(`section.window[data-window="${CSS.escape(tag)}"]`);
  if (box) box.remove();
  for (const key of [...drawn.keys()]) if (key.startsWith(tag + "/")) drawn.delete(key);
  for (const key of [...typed.keys()]) if (key.startsWith(tag + "/")) typed.delete(key);
}

// ---- map ----

function drawMap() {
  const map = sections.map;
  if (!map) return;
  const range = RANGES[rangeIndex];
  const own = map.own;
  const cosLat = Math.max(Math.cos((own.lat * Math.PI) / 180), 0.01);
  const project = (lat, lon) => {
    let dLon = lon - own.lon;
    if (dLon > 180) dLon -= 360;
    if (dLon < -180) dLon += 360;
    return [dLon * 60 * cosLat, -(lat - own.lat) * 60];
  };
  const s = document.getElementById("map");
  s.setAttribute("viewBox", `${-range} ${-range} ${2 * range} ${2 * range}`);
  const font = range / 22, stroke = range / 300;
  const parts = [];
  for (const f of [0.25, 0.5, 1]) {
    parts.push(svg("circle", { class: "ring", r: range * f, "stroke-width": stroke }));
    parts.push(svg("text", { class: "ring-label", x: 2 * stroke, y: -range * f + font, "font-size": font * 0.8 }, `${range * f} nm`));
  }
  for (const a of map.airports) {
    const [x, y] = project(a.lat, a.lon);
    const g = svg("g", { class: "airport", "data-airport": a.ident, transform: `translate(${x} ${y})` });
    g.append(svg("rect", { x: -font / 3, y: -font / 3, width: (2 * font) / 3, height: (2 * font) / 3, "stroke-width": stroke }));
    g.append(svg("text", { x: font / 2, y: font / 3, "font-size": font * 0.8 }, a.ident));
    if (a.name) g.append(svg("title", {}, a.name));
    parts.push(g);
  }
  const plane = (h) => svg("path", { d: `M0 ${-font} L${font * 0.6} ${font * 0.7} L0 ${font * 0.35} L${-font * 0.6} ${font * 0.7} Z`, transform: `rotate(${h})` });
  const labels = []; // [x, y, text] of each other aircraft
  for (const o of map.objects) {
    if (o.trail.length > 1) {
      const points = o.trail.map(([lat, lon]) => project(lat, lon).join(",")).join(" ");
      parts.push(svg("polyline", { class: "trail", points, "stroke-width": stroke * 1.5 }));
    }
    const [x, y] = project(o.lat, o.lon);
    const g = svg("g", { class: "aircraft", "data-callsign": o.callsign, transform: `translate(${x} ${y})` });
    g.append(plane(o.heading));
    const label = aircraftLabel(font, o.callsign, `${modelName(o.model)} ${altitude(o.alt)} ${o.knots} kt`);
    g.append(label, svg("title", {}, `${o.callsign} ${o.model} ${Math.round(o.alt)} ft ${o.knots} kt ${Math.round(o.heading)}\u00b0`));
    labels.push([x, y, label]);
    parts.push(g);
  }
  const ownName = own.name && own.name !== "user" ? own.name : "You";
  const me = svg("g", { class: "aircraft own", "data-callsign": own.name || "(own)" });
  const ownLabel = aircraftLabel(font, ownName, `${altitude(own.alt)} ${own.knots} kt`);
  me.append(plane(own.heading), ownLabel, svg("title", {}, `own aircraft ${ownName}`));
  parts.push(me);
  s.replaceChildren(...parts);
  // The own label first, then the others nearest the centre, then airports.
  labels.sort((a, b) => Math.hypot(a[0], a[1]) - Math.hypot(b[0], b[1]));
  const airportLabels = [...s.querySelectorAll("g.airport")].map((g) => {
    const a = map.airports.find((p) => p.ident === g.dataset.airport);
    const [x, y] = project(a.lat, a.lon);
    return [x, y, g.querySelector("text")];
  });
  const symbols = [[0, 0, font], ...labels.map(([x, y]) => [x, y, font]), ...airportLabels.map(([x, y]) => [x, y, font / 3])];
  placeLabels(s, font, [[0, 0, ownLabel], ...labels, ...airportLabels], symbols);
  document.getElementById("map-range").textContent = `\u2013 ${range} nm`;
  document.getElementById("own-state").textContent =
    `${own.lat.toFixed(3)} ${own.lon.toFixed(3)}  ${altitude(own.alt)}  hdg ${Math.round(own.heading)}`;

  const atc = document.querySelector("#controllers tbody");
  atc.replaceChildren(...map.controllers.map((c) => {
    const tr = el("tr", { "data-callsign": c.callsign });
    tr.append(el("td", {}, c.callsign), el("td", {}, c.frequency));
    return tr;
  }));
  document.getElementById("metar").textContent = map.weather.metar || "none set";
  document.querySelector("#winds tbody").replaceChildren(...map.weather.winds.map((w) => {
    const tr = el("tr");
    tr.append(el("td", {}, String(w.altitude)), el("td", {}, String(w.direction)), el("td", {}, String(w.knots)));
    return tr;
  }));
}

function aircraftLabel(font, first, second) {
  const label = svg("text", { class: "label", x: font, y: -font / 4, "font-size": font });
  label.append(svg("tspan", { x: font }, first));
  label.append(svg("tspan", { x: font, dy: font, class: "detail" }, second));
  return label;
}

// Labels are moved around their symbol so that none covers another label or
// symbol; one that finds no room loses its second line, then is hidden.
function placeLabels(s, font, labels, symbols) {
  const taken = [...s.querySelectorAll(".ring-label")].map((t) => { const b = t.getBBox(); return { x: b.x, y: b.y, w: b.width, h: b.height }; });
  for (const [x, y, r] of symbols) taken.push({ x: x - r, y: y - r, w: 2 * r, h: 2 * r });
  const overlaps = (b) => taken.some((t) => b.x < t.x + t.w && t.x < b.x + b.w && b.y < t.y + t.h && t.y < b.y + b.h);
  for (const [x, y, text] of labels) {
    let placed = false;
    for (const thin of [false, true]) {
      const detail = text.querySelector(".detail");
      if (thin && !detail) break;
      if (thin) detail.remove();
      const bb = text.getBBox();
      const pad = font * 0.15;
      const w = bb.width + 2 * pad, h = bb.height + 2 * pad;
      const left = -(bb.width + 2.2 * font), up = -(h + font * 0.2);
      const spots = [[0, 0], [0, h * 0.75], [left, 0], [left, h * 0.75], [0, up], [left, up],
        [-bb.width / 2 - font, up - font * 0.4], [-bb.width / 2 - font, h + font],
        [font, 2 * up], [font, 2 * h], [left - font, 2 * up], [left - font, 2 * h]];
      for (const [dx, dy] of spots) {
        const b = { x: x + bb.x + dx - pad, y: y + bb.y + dy - pad, w, h };
        if (overlaps(b)) continue;
        text.setAttribute("transform", `translate(${dx} ${dy})`);
        // A label moved away from its aircraft is tied to it by a thin line.
        if ((dx || dy) && text.parentNode.matches("g.aircraft")) {
          const toX = dx < 0 ? bb.x + bb.width + dx : bb.x + dx, toY = bb.y + dy + bb.height / 2;
          text.parentNode.insertBefore(svg("line", { class: "leader", x1: 0, y1: 0, x2: toX, y2: toY, "stroke-width": font / 20 }), text);
        }
        taken.push(b);
        placed = true;
        break;
      }
      if (placed) break;
    }
    if (!placed) text.remove();
  }
}

function modelName(file) {
  return (file || "").replace(/^.*[\\/]/, "").replace(/\.cvx$/i, "");
}

function altitude(feet) {
  return feet >= 18000 ? "FL" + String(Math.round(feet / 100)).padStart(3, "0") : `${Math.round(feet)} ft`;
}

function zoom(step) {
  rangeIndex = Math.max(0, Math.min(RANGES.length - 1, rangeIndex + step));
  drawMap();
}

// ---- console and host ----

function drawConsole() {
  const lines = sections.console ? sections.console.lines : [];
  document.getElementById("console").replaceChildren(...lines.map((line) => {
    const kind = (line.match(/^(console|host|alert|notice|window|sound):/) || [])[1] || "other";
    return el("div", { class: "line k-" + kind }, line);
  }));
}

function drawHost() {
  const h = sections.host;
  if (!h) return;
  document.getElementById("plugin-name").textContent = h.menu || "plug-in";
  if (h.link) {
    const link = document.getElementById("link");
    link.dataset.state = h.link.state;
    document.getElementById("link-text").textContent = h.link.text;
  }
  if (h.transponder) drawTransponder(h.transponder);
}

// ---- transponder ----

const MODE_NAMES = { 0: "off", 5: "on (mode A)", 6: "altitude (mode C)" };
let xpdrTyped = false;

function drawTransponder(t) {
  const code = document.getElementById("xpdr-code");
  const mode = document.getElementById("xpdr-mode");
  if (!xpdrTyped && document.activeElement !== code) code.value = t.code;
  const known = [...mode.options].some((o) => Number(o.value) === t.mode);
  if (document.activeElement !== mode) mode.value = String(known ? t.mode : 1);
  const state = document.getElementById("xpdr-state");
  state.replaceChildren(`Squawking ${t.code}, ${MODE_NAMES[t.mode] || "standby"}`);
  if (t.ident) state.append(" ", el("span", { class: "ident" }, "IDENT"));
}

// Sends the code and mode; a code that is not four octal digits is refused here.
function setTransponder() {
  const code = document.getElementById("xpdr-code");
  const error = document.getElementById("xpdr-error");
  if (!/^[0-7]{4}$/.test(code.value)) {
    error.textContent = "A transponder code is four digits 0 to 7 (e.g. 7000); not set.";
    code.setAttribute("aria-invalid", "true");
    return;
  }
  error.textContent = "";
  code.removeAttribute("aria-invalid");
  xpdrTyped = false;
  post({ do: "transponder", mode: Number(document.getElementById("xpdr-mode").value), code: code.value });
}

// ---- state stream ----

function apply(change) {
  if (replaceAll) {
    for (const key of Object.keys(sections)) if (!(key in change.sections)) change.removed.push(key);
    replaceAll = false;
  }
  for (const key of change.removed) {
    delete sections[key];
    if (key.startsWith("window ")) removeWindow(key.slice(7));
  }
  for (const [key, value] of Object.entries(change.sections)) {
    sections[key] = value;
    if (key.startsWith("window ")) drawWindow(value);
  }
  if ("map" in change.sections) drawMap();
  if ("console" in change.sections) drawConsole();
  if ("host" in change.sections) drawHost();
  document.getElementById("no-windows").hidden = Object.keys(sections).some((k) => k.startsWith("window "));
}

function listen() {
  const events = new EventSource("/api/events");
  events.onopen = () => { replaceAll = true; setStatus("page: live", true); };
  events.onerror = () => setStatus("page: reconnecting\u2026", false);
  events.onmessage = (e) => apply(JSON.parse(e.data));
}

document.getElementById("plugin-menu").addEventListener("click", () => post({ do: "menu" }));
document.getElementById("xpdr").addEventListener("submit", (ev) => { ev.preventDefault(); setTransponder(); });
document.getElementById("xpdr-code").addEventListener("input", () => { xpdrTyped = true; });
document.getElementById("xpdr-code").addEventListener("keydown", (ev) => {
  if (ev.key === "Enter") { ev.preventDefault(); setTransponder(); }
});
document.getElementById("xpdr-mode").addEventListener("change", setTransponder);
document.getElementById("xpdr-ident").addEventListener("click", () => post({ do: "ident" }));
document.getElementById("zoom-in").addEventListener("click", () => zoom(-1));
document.getElementById("zoom-out").addEventListener("click", () => zoom(1));
document.getElementById("map").addEventListener("keydown", (ev) => {
  if (ev.key === "+" || ev.key === "=") zoom(-1);
  if (ev.key === "-") zoom(1);
});
// A click outside an open menu closes it, as a menu bar would.
document.addEventListener("click", (ev) => {
  for (const m of document.querySelectorAll("details.menu[open]")) if (!m.contains(ev.target)) m.open = false;
});
listen();
