// MIGRA's web page in headless Chromium: the data-file way through the file
// input, the screen read back from the page's text, the files the page
// offers saved through Chromium's own downloads and compared byte for byte
// with the test kit's independent conversion and with the POSIX host's run.
//
// Environment: MIGRA_PAGE (the page), MIGRA_EXPECTED (tests/windows/expected.cc
// built for this machine), MIGRA_CHROMIUM (the browser); MIGRA_POSIX (the
// POSIX host's migra, optional: its results are compared too where given),
// MIGRA_EXAMPLES (the sample data's folder).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import puppeteer from "puppeteer-core";

const PAGE = path.resolve(process.env.MIGRA_PAGE);
const EXPECTED = process.env.MIGRA_EXPECTED;
const POSIX = process.env.MIGRA_POSIX || "";
const EXAMPLES = process.env.MIGRA_EXAMPLES;
const PAGE_URL = pathToFileURL(PAGE).href;
// A bounded wait for the page, far beyond what a run takes: a hung page
// fails the test rather than stopping it.
const LIMIT = 60000;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "migra-web-"));
let browser;
let cdp;
// The page served from this machine, for the folder way: the origin-private
// file system, which gives the page the same kind of folder handle a picked
// folder gives, is not there for a page opened from the disk.
let server;
let HTTP_URL;

function expected(...args) {
  return execFileSync(EXPECTED, args, { maxBuffer: 1 << 26 });
}
function expectedRows(what) {
  return expected(what).toString("latin1").split("\n").slice(0, -1);
}

// The POSIX host's run on a copy of the file, answered with `key`: the
// folder's files afterwards.
function posixRun(bytes, key, args = []) {
  const folder = fs.mkdtempSync(path.join(scratch, "posix-"));
  fs.writeFileSync(path.join(folder, "KIVOTA.DAT"), bytes);
  try {
    execFileSync(POSIX, args, { cwd: folder, input: key, stdio: ["pipe", "ignore", "ignore"] });
  } catch (error) {
    // A refusal ends with a status of its own; the files say what it did.
  }
  // The backup has the name the copy gave it (kivota.OLD).
  const read = (name) => {
    const found = fs.readdirSync(folder).filter((n) => n.toUpperCase() === name);
    assert.ok(found.length <= 1, `one ${name} at most: ${found}`);
    return found.length === 1 ? fs.readFileSync(path.join(folder, found[0])) : null;
  };
  return { dat: read("KIVOTA.DAT"), old: read("KIVOTA.OLD") };
}

before(async () => {
  browser = await puppeteer.launch({
    executablePath: process.env.MIGRA_CHROMIUM,
    headless: true,
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  cdp = await browser.target().createCDPSession();
  server = http.createServer((request, response) => {
    if (request.url === "/migra.html") {
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(fs.readFileSync(PAGE));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  HTTP_URL = `http://127.0.0.1:${server.address().port}/migra.html`;
});

after(async () => {
  if (server) server.close();
  if (browser) await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// The page opened afresh, with every request it makes noted.
async function openPage(url = PAGE_URL) {
  const page = await browser.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === "1", { timeout: LIMIT });
  return { page, requests };
}

// The screen's rows as the page shows them, blanks at their ends dropped.
async function screenRows(page) {
  return page.$$eval("#screen div", (rows) => rows.map((row) => row.textContent.trimEnd()));
}

// Gives the page the file, named `name`, through its file input, or dropped
// on the page.
async function pick(page, bytes, via = "input", name = "KIVOTA.DAT") {
  if (via === "drop") {
    await page.evaluate((content, fileName) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(content)], fileName));
      document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    }, [...bytes], name);
    return;
  }
  const file = path.join(fs.mkdtempSync(path.join(scratch, "pick-")), name);
  fs.writeFileSync(file, bytes);
  const input = await page.$("#pick");
  await input.uploadFile(file);
}

// Presses a key, or a chord given as a list (modifiers first).
async function press(page, key) {
  if (!Array.isArray(key)) return page.keyboard.press(key);
  for (const k of key) await page.keyboard.down(k);
  for (const k of [...key].reverse()) await page.keyboard.up(k);
}

async function waitForQuestion(page) {
  const question = expectedRows("introduction")[4];
  await page.waitForFunction(
      (q) => [...document.querySelectorAll("#screen div")].some((r) => r.textContent.trimEnd() === q),
      { timeout: LIMIT }, question);
}

// Waits until the run waits for a key at its key wait ("Hit any key"):
// keys typed before, in the pause that precedes it, are discarded.
async function waitForKeyWait(page) {
  await page.waitForFunction(
      (text) => document.getElementById("screen").textContent.includes(text) &&
                document.body.dataset.keyWait === "1",
      { timeout: LIMIT }, expectedRows("hit-any-key")[0]);
}

// Notes, in the page, the turns its timer gets from the moment the screen
// shows "Hit any key" to the end of the pause after it (the keys typed
// ahead discarded): none where the pause spins.
async function countTurnsInThePause(page) {
  await page.evaluate((text) => {
    window.turns = 0;
    setInterval(() => ++window.turns, 10);
    const show = Module.showScreen;
    Module.showScreen = (...args) => {
      show(...args);
      if (window.turnsAtText === undefined &&
          document.getElementById("screen").textContent.includes(text)) {
        window.turnsAtText = window.turns;
      }
    };
    const discard = Module.discardKeys;
    Module.discardKeys = () => {
      if (window.turnsAtText !== undefined && window.turnsInPause === undefined) {
        window.turnsInPause = window.turns - window.turnsAtText;
      }
      discard();
    };
  }, expectedRows("hit-any-key")[0]);
}

async function finished(page) {
  await page.waitForFunction(() => document.body.dataset.finished !== undefined,
                             { timeout: LIMIT });
  return page.evaluate(() => document.body.dataset.finished);
}

// Saves what the link offers through the browser's download, into a folder
// of its own: the name the file got and its bytes.
async function save(page, selector) {
  const folder = fs.mkdtempSync(path.join(scratch, "save-"));
  await cdp.send("Browser.setDownloadBehavior",
                 { behavior: "allow", downloadPath: folder, eventsEnabled: true });
  const done = new Promise((resolve, reject) => {
    const listener = (event) => {
      if (event.state === "completed") {
        cdp.off("Browser.downloadProgress", listener);
        resolve();
      } else if (event.state === "canceled") {
        cdp.off("Browser.downloadProgress", listener);
        reject(new Error("download canceled"));
      }
    };
    cdp.on("Browser.downloadProgress", listener);
  });
  await page.click(selector);
  await done;
  const names = fs.readdirSync(folder);
  assert.equal(names.length, 1, `one file saved, found ${names}`);
  return { name: names[0], bytes: fs.readFileSync(path.join(folder, names[0])) };
}

async function offered(page) {
  return page.evaluate(() => !document.getElementById("saves").hidden &&
                                 [...document.querySelectorAll("#saves a")]
                                     .filter((a) => a.href).map((a) => a.getAttribute("download")));
}

// The page asked for itself and for nothing else: its program, the files it
// offers and their saving included.
function onlyThePage(requests, url = PAGE_URL) {
  assert.deepEqual(requests, [url]);
}

const sample = () => fs.readFileSync(path.join(EXAMPLES, "KIVOTA.DAT"));
const fullLines = (n) => expected("full-lines", String(n));
// A v1.0 file whose second line has text past column 242.
const pastColumn242 = () => {
  const lines = fullLines(3).toString("latin1").split("\r\n");
  lines[1] += "X";
  return Buffer.from(lines.join("\r\n"), "latin1");
};
// A v1.0 file whose first two lines hold every byte value a line can hold:
// all but NUL (which the run refuses before the backup), LF, CR and Ctrl-Z.
const everyByte = () => {
  const lines = fullLines(3).toString("latin1").split("\r\n");
  let all = "";
  for (let b = 1; b < 256; b++) if (![10, 13, 26].includes(b)) all += String.fromCharCode(b);
  lines[0] = all.slice(0, 242);
  lines[1] = (all.slice(242) + lines[1]).slice(0, 242);
  return Buffer.from(lines.join("\r\n"), "latin1");
};

// Every cell of the screen light grey on black.
async function expectNormalColours(page) {
  const colours = await page.$$eval("#screen span", (spans) => [
    ...new Set(spans.map((s) => `${getComputedStyle(s).color} on ${getComputedStyle(s).backgroundColor}`)),
  ]);
  assert.deepEqual(colours, ["rgb(170, 170, 170) on rgb(0, 0, 0)"]);
}

// The last screen of a run that asked and was answered: the sign-off on row
// 1, every other row blank.
async function expectSignedOff(page) {
  const rows = await screenRows(page);
  assert.equal(rows.length, 25);
  assert.equal(rows[0], expectedRows("sign-off")[0]);
  assert.deepEqual(rows.slice(1), new Array(24).fill(""));
  await expectNormalColours(page);
}

// Saves both files and compares them with the kit's conversion (of `kit`,
// the picked bytes with their lines ended as the kit reads them), the picked
// bytes and, where given, the POSIX host's run answered with `key`. The
// files, the links and the page's words name the backup as the closing line
// does (as the interpreter's COPY spelled it), and the data file as the
// page took the file picked.
async function expectConverted(page, bytes, key, args = [], kit = bytes, name = "KIVOTA.DAT") {
  const closing = await page.$eval("#closing", (p) => p.textContent);
  const said = closing.match(/; the old data is in (\S+)$/);
  assert.ok(said, closing);
  const backupName = said[1];
  assert.equal(backupName, "kivota.OLD");
  assert.match(await page.$eval("#picked", (p) => p.textContent), /, taken as KIVOTA\.DAT\.$/);
  assert.deepEqual(await offered(page), [backupName, "KIVOTA.DAT"]);
  assert.deepEqual(await page.$$eval("#saves a", (links) => links.map((a) => a.textContent)),
                   [`1. Save ${backupName} (your original file)`, "2. Save KIVOTA.DAT (converted)"]);
  const words = await page.$eval("#saves-words", (p) => p.textContent);
  if (name.toUpperCase() === "KIVOTA.DAT") {
    assert.ok(words.includes(`the backup first: ${backupName} is your original file`), words);
    assert.match(words, /KIVOTA\.DAT, converted to version 1\.1, then takes the place/);
  } else {
    // A file picked under another name is not replaced by the saved
    // KIVOTA.DAT, and the words do not say it is; they say which file a
    // KIVOTA.DAT already in the folder would lose its place to.
    assert.ok(words.startsWith(`You picked ${name}, which MIGRA converted as KIVOTA.DAT.`), words);
    assert.ok(words.includes(`${backupName} holds the bytes of ${name}, unchanged`), words);
    assert.ok(words.includes("takes the place of any KIVOTA.DAT already there, so move that " +
                             `one away first. ${name} itself stays as it is.`), words);
    assert.doesNotMatch(words, /takes the place of the one you picked/);
  }
  // A backup already in that folder may be the only copy of older data.
  assert.ok(words.includes(`If that folder already holds a ${backupName}, move it away before ` +
                           "you save: it may be the only copy of older data."), words);
  assert.ok(words.includes(`rename them to ${backupName} and KIVOTA.DAT.`), words);
  assert.doesNotMatch(words, /KIVOTA\.OLD/);
  const dat = await save(page, "#save-dat");
  const old = await save(page, "#save-old");
  assert.equal(dat.name, "KIVOTA.DAT");
  assert.equal(old.name, backupName);
  const reference = path.join(fs.mkdtempSync(path.join(scratch, "reference-")), "KIVOTA.DAT");
  fs.writeFileSync(reference, kit);
  assert.ok(dat.bytes.equals(expected("convert", reference)), "KIVOTA.DAT is the kit's conversion");
  assert.ok(old.bytes.equals(bytes), "KIVOTA.OLD is the picked file");
  if (POSIX) {
    const posix = posixRun(bytes, key, args);
    assert.ok(dat.bytes.equals(posix.dat), "KIVOTA.DAT as the POSIX host converts it");
    assert.ok(old.bytes.equals(posix.old), "KIVOTA.OLD as the POSIX host makes it");
  }
}

// The data-file way: the look's verdict, the question, the answer (and, on
// a fatal report, a key at its key wait), then the files offered. A run that
// stops shows its last words on the screen before the sign-off (`last`);
// the others end on the sign-off alone.
const refusalRow = "Line 2 of KIVOTA.DAT has text past column 242, which the conversion would drop:";
// clang-format off
const cases = [
  // name                            data                         verdict                  keys                status   converts  last
  { name: "sample, Y",               data: sample,                verdict: /would convert/,  keys: ["Y"],      status: "0", converts: true },
  { name: "233 full lines, y",       data: () => fullLines(233),  verdict: /would convert/,  keys: ["y"],      status: "0", converts: true },
  { name: "empty file, Y",           data: () => Buffer.alloc(0), verdict: /would convert/,  keys: ["Y"],      status: "0", converts: true },
  { name: "sample, N",               data: sample,                verdict: /would convert/,  keys: ["N"],      status: "0", converts: false },
  { name: "sample, Escape",          data: sample,                verdict: /would convert/,  keys: ["Escape"], status: "0", converts: false },
  { name: "sample, F1",              data: sample,                verdict: /would convert/,  keys: ["F1"],     status: "0", converts: false },
  // Alt and Ctrl with Y are keys of their own on the PC (0 21, and 25).
  { name: "sample, Alt-Y",           data: sample,                verdict: /would convert/,  keys: [["Alt", "y"]], status: "0", converts: false },
  { name: "sample, Ctrl-Y",          data: sample,                verdict: /would convert/,  keys: [["Control", "y"]], status: "0", converts: false },
  { name: "sample dropped, Y",       data: sample,                verdict: /would convert/,  keys: ["Y"],      status: "0", converts: true, via: "drop" },
  // The verdict and the closing line name the file by the name it was
  // picked by; the page takes it as KIVOTA.DAT.
  { name: "sample as kivota (1).dat, Y", data: sample,            verdict: /would convert/,  keys: ["Y"],      status: "0", converts: true, as: "kivota (1).dat" },
  { name: "sample dropped as Kivota Données.dat, N", data: sample, verdict: /would convert/, keys: ["N"],      status: "0", converts: false, via: "drop", as: "Kivota Données.dat" },
  // The interpreter's COPY in the page moves every byte value as it is.
  { name: "every byte value, Y",     data: everyByte,             verdict: /would convert/,  keys: ["Y"],      status: "0", converts: true },
  { name: "past column 242, Y",      data: pastColumn242,         verdict: /would be refused: Line 2 .* past column 242/,
                                                                                             keys: ["Y"],      status: "1", converts: false,
                                                                                             last: () => [refusalRow, expectedRows("sign-off")[0]] },
  // The backup made by the interpreter's COPY, then the fatal report.
  { name: "700 lines: error 14, Y",  data: () => fullLines(700),  verdict: /too large even with "Allow up to 501 lines" switched on: /,
                                                                                             keys: ["Y", "x"], status: "255", converts: false,
                                                                                             last: () => ["        1 file(s) copied",
                                                                                                          expectedRows("hit-any-key")[0]] },
];
// clang-format on

for (const c of cases) {
  test(`data file: ${c.name}`, async (t) => {
    const bytes = c.data();
    const { page, requests } = await openPage();
    const picked = Date.now();
    const name = c.as || "KIVOTA.DAT";
    await pick(page, bytes, c.via, name);
    await waitForQuestion(page);
    // A figure for the record, not a check: the question within 1 s of the
    // pick is the aim.
    t.diagnostic(`from the pick to the question: ${Date.now() - picked} ms`);
    assert.deepEqual((await screenRows(page)).slice(0, 8), expectedRows("introduction"));
    const verdict = await page.$eval("#verdict", (p) => p.textContent);
    // They name what the user picked, never the page's own drive.
    assert.ok(verdict.startsWith(`Before the run: migra: ${name}: `), verdict);
    assert.doesNotMatch(verdict, /C:\\/);
    assert.match(verdict, c.verdict);
    // The page has no command line: its sentences name no option.
    assert.doesNotMatch(verdict, /--|migra [-A-Z]/);
    assert.equal(await page.$eval("#look-output", (p) => p.textContent), "", "the look wrote nothing else");
    if (c.keys.length > 1) await countTurnsInThePause(page);
    await press(page, c.keys[0]);
    if (c.keys.length > 1) {
      await waitForKeyWait(page);
      // The pause before the key wait gives the page its turn.
      assert.ok(await page.evaluate(() => window.turnsInPause) > 0, "the page ran in the pause");
      await press(page, c.keys[1]);
    }
    assert.equal(await finished(page), c.status);
    const closing = await page.$eval("#closing", (p) => p.textContent);
    assert.ok(closing.startsWith(`migra: ${name}: `), closing);
    assert.doesNotMatch(closing, /C:\\/);
    if (c.last) {
      const rows = await screenRows(page);
      const shown = rows.filter((row) => c.last().includes(row));
      assert.deepEqual(shown, c.last(), rows.join("\n"));
      await expectNormalColours(page);
    } else {
      await expectSignedOff(page);
    }
    if (c.converts) {
      await expectConverted(page, bytes, c.keys[0], [], bytes, name);
    } else {
      assert.equal(await offered(page), false, "no file offered");
      // Keys that are characters, typed to the POSIX host's redirected input.
      const typed = c.keys.every((k) => typeof k === "string" && k.length === 1);
      if (POSIX && typed) {
        const posix = posixRun(bytes, c.keys.join(""));
        assert.ok(posix.dat.equals(bytes), "the POSIX host leaves KIVOTA.DAT as it was too");
      }
    }
    onlyThePage(requests);
    await page.close();
  });
}

test("data file: 501 lines wait for the --large switch, then convert", async () => {
  const bytes = fullLines(501);
  const { page, requests } = await openPage();
  await pick(page, bytes);
  assert.equal(await finished(page), "waiting for --large");
  assert.match(await page.$eval("#verdict", (p) => p.textContent),
               /needs "Allow up to 501 lines" switched on: without it a run stops with error 14/);
  assert.match(await page.$eval("#large-switch", (l) => l.textContent), /^ Allow up to 501 lines/);
  assert.equal(await page.$eval("#large-switch", (l) => l.hidden), false);
  assert.deepEqual(await screenRows(page), []);
  await page.click("#large");
  await waitForQuestion(page);
  assert.match(await page.$eval("#verdict", (p) => p.textContent), /would convert/);
  await page.keyboard.press("Y");
  assert.equal(await finished(page), "0");
  await expectSignedOff(page);
  await expectConverted(page, bytes, "Y", ["--large"]);
  onlyThePage(requests);
  await page.close();
});

// A file saved on Linux: the page's words say which switch to turn on, and
// with it on the file converts as the POSIX host's --lf converts it.
test("data file: lines ended by LF alone are refused until their switch is on", async () => {
  const crlf = fullLines(3);
  const bytes = Buffer.from(crlf.toString("latin1").replaceAll("\r\n", "\n"), "latin1");
  const { page, requests } = await openPage();
  await pick(page, bytes);
  await waitForQuestion(page);
  const verdict = await page.$eval("#verdict", (p) => p.textContent);
  assert.match(verdict, /would be refused: The lines of KIVOTA\.DAT end in LF alone.* Switch on "Lines ended by LF alone", which reads such lines as lines and converts them;/);
  assert.doesNotMatch(verdict, /--|migra [-A-Z]/);
  assert.match(await page.$eval("#lf-switch", (l) => l.textContent), /^ Lines ended by LF alone/);
  await page.keyboard.press("Y");
  assert.equal(await finished(page), "1");
  assert.match(await page.$eval("#closing", (p) => p.textContent),
               /^migra: KIVOTA\.DAT: refused: .* Switch on "Lines ended by LF alone"/);
  assert.equal(await offered(page), false, "no file offered");
  await page.evaluate(() => delete document.body.dataset.finished);
  await page.click("#lf");
  await waitForQuestion(page);
  assert.match(await page.$eval("#verdict", (p) => p.textContent), /would convert/);
  await page.keyboard.press("Y");
  assert.equal(await finished(page), "0");
  await expectConverted(page, bytes, "Y", ["--lf"], crlf);
  onlyThePage(requests);
  await page.close();
});

// Without the policy the fetch would be a request of its own, seen here.
test("the page's policy lets it connect nowhere", async () => {
  const { page, requests } = await openPage();
  const fetched = await page.evaluate(async () => {
    try {
      await fetch("http://127.0.0.1:9/");
      return "fetched";
    } catch (error) {
      return "failed";
    }
  });
  assert.equal(fetched, "failed");
  onlyThePage(requests);
  await page.close();
});

// A browser that cannot compile the program (here: a policy without
// 'wasm-unsafe-eval') gets the page's own words, and no pick.
test("a page whose program cannot start says so", async () => {
  const folder = fs.mkdtempSync(path.join(scratch, "blocked-"));
  const blocked = path.join(folder, "migra.html");
  const html = fs.readFileSync(PAGE, "utf8");
  assert.ok(html.includes(" 'wasm-unsafe-eval'"));
  fs.writeFileSync(blocked, html.replace(" 'wasm-unsafe-eval'", ""));
  const page = await browser.newPage();
  await page.goto(pathToFileURL(blocked).href);
  assert.equal(await page.evaluate(() => document.body.dataset.finished), "not started");
  assert.match(await page.$eval("#verdict", (p) => p.textContent),
               /^This browser could not start MIGRA in this page/);
  assert.equal(await page.$eval("#pick", (input) => input.disabled), true);
  await page.close();
});

// The folder way, in a folder of the origin-private file system, named as a
// user's folder may be: the folder holds `files` ({name: bytes}) and
// nothing else. `folder` "": the file system's own folder, which has no name.
const FOLDER = "Kivota Données";
async function setFolder(page, files, folder = FOLDER) {
  const plain = Object.fromEntries(Object.entries(files).map(([n, b]) => [n, [...b]]));
  await page.evaluate(async (files, folder) => {
    const top = await navigator.storage.getDirectory();
    for await (const name of top.keys()) await top.removeEntry(name, { recursive: true });
    const root = folder === "" ? top : await top.getDirectoryHandle(folder, { create: true });
    for (const [name, bytes] of Object.entries(files)) {
      const writer = await (await root.getFileHandle(name, { create: true })).createWritable();
      await writer.write(new Uint8Array(bytes));
      await writer.close();
    }
  }, plain, folder);
}
async function folderFiles(page, folder = FOLDER) {
  const files = await page.evaluate(async (folder) => {
    const out = {};
    const top = await navigator.storage.getDirectory();
    const root = folder === "" ? top : await top.getDirectoryHandle(folder);
    for await (const [name, handle] of root.entries()) {
      out[name] = handle.kind === "file"
          ? [...new Uint8Array(await (await handle.getFile()).arrayBuffer())] : "folder";
    }
    return out;
  }, folder);
  return Object.fromEntries(Object.entries(files).map(([n, b]) => [n, Buffer.from(b)]));
}
// Gives the page the folder as a picked folder is given, with the page's
// writes noted in order; a write of a name in `failing` fails.
async function useFolder(page, failing = [], folder = FOLDER) {
  await page.evaluate((failing, folder) => {
    window.writes = [];
    const write = Module.folderWrite;
    Module.folderWrite = async (name, bytes) => {
      window.writes.push(name);
      return failing.includes(name.toUpperCase()) ? false : write(name, bytes);
    };
    navigator.storage.getDirectory()
        .then((top) => (folder === "" ? top : top.getDirectoryHandle(folder)))
        .then((root) => Module.useFolder(root));
  }, failing, folder);
}
const writes = (page) => page.evaluate(() => window.writes);
const converted = (bytes) => {
  const reference = path.join(fs.mkdtempSync(path.join(scratch, "reference-")), "KIVOTA.DAT");
  fs.writeFileSync(reference, bytes);
  return expected("convert", reference);
};

test("folder: Y converts in place, the backup written first", async () => {
  const bytes = sample();
  const { page, requests } = await openPage(HTTP_URL);
  await setFolder(page, { "KIVOTA.DAT": bytes });
  await useFolder(page);
  await waitForQuestion(page);
  assert.match(await page.$eval("#verdict", (p) => p.textContent), /would convert/);
  await page.keyboard.press("Y");
  assert.equal(await finished(page), "0");
  await expectSignedOff(page);
  // The closing line names the folder as the user picked it.
  assert.equal(await page.$eval("#closing", (p) => p.textContent),
               `migra: ${FOLDER}: converted 24 lines; the old data is in kivota.OLD`);
  assert.deepEqual(await writes(page), ["kivota.OLD", "KIVOTA.DAT"]);
  const files = await folderFiles(page);
  assert.deepEqual(Object.keys(files).sort(), ["KIVOTA.DAT", "kivota.OLD"]);
  assert.ok(files["KIVOTA.DAT"].equals(converted(bytes)), "KIVOTA.DAT is the kit's conversion");
  assert.ok(files["kivota.OLD"].equals(bytes), "the backup is the old file");
  if (POSIX) {
    const posix = posixRun(bytes, "Y");
    assert.ok(files["KIVOTA.DAT"].equals(posix.dat), "KIVOTA.DAT as the POSIX host converts it");
    assert.ok(files["kivota.OLD"].equals(posix.old), "the backup as the POSIX host makes it");
  }
  assert.equal(await page.$eval("#saves", (d) => d.hidden), true, "nothing to save: it is done");
  assert.equal(await page.$eval("#restore", (b) => b.hidden), false, "--restore offered");
  onlyThePage(requests, HTTP_URL);
  await page.close();
});

// A run that does not convert leaves the folder as it was. The verdict and
// the closing line name the folder as picked; one without a name, as the
// picked folder.
// clang-format off
const folderCases = [
  // name                   data            keys  status  last row on the screen
  { name: "N",              data: sample,        key: "N", status: "0" },
  { name: "past column 242", data: pastColumn242, key: "Y", status: "1" },
  { name: "N, in a folder without a name", data: sample, key: "N", status: "0", folder: "", named: "the picked folder" },
];
// clang-format on
for (const c of folderCases) {
  test(`folder: ${c.name} leaves the folder as it was`, async () => {
    const bytes = c.data();
    const { page, requests } = await openPage(HTTP_URL);
    const folder = c.folder ?? FOLDER;
    await setFolder(page, { "KIVOTA.DAT": bytes }, folder);
    await useFolder(page, [], folder);
    await waitForQuestion(page);
    const named = c.named ?? FOLDER;
    const verdict = await page.$eval("#verdict", (p) => p.textContent);
    assert.ok(verdict.startsWith(`Before the run: migra: ${named}: `), verdict);
    await page.keyboard.press(c.key);
    assert.equal(await finished(page), c.status);
    const closing = await page.$eval("#closing", (p) => p.textContent);
    assert.ok(closing.startsWith(`migra: ${named}: `), closing);
    assert.deepEqual(await writes(page), []);
    const files = await folderFiles(page, folder);
    assert.deepEqual(Object.keys(files), ["KIVOTA.DAT"]);
    assert.ok(files["KIVOTA.DAT"].equals(bytes));
    assert.equal(await page.$eval("#restore", (b) => b.hidden), true, "no backup to put back");
    onlyThePage(requests, HTTP_URL);
    await page.close();
  });
}

test("folder: a data file that cannot be written stays as it was, and the run says so", async () => {
  const bytes = sample();
  const { page, requests } = await openPage(HTTP_URL);
  await setFolder(page, { "KIVOTA.DAT": bytes });
  await useFolder(page, ["KIVOTA.DAT"]);
  await waitForQuestion(page);
  await page.keyboard.press("Y");
  // A fatal report waits for a key.
  await waitForKeyWait(page);
  await page.keyboard.press("x");
  assert.notEqual(await finished(page), "0");
  const closing = await page.$eval("#closing", (p) => p.textContent);
  assert.doesNotMatch(closing, /converted \d+ lines/, closing);
  const files = await folderFiles(page);
  assert.ok(files["KIVOTA.DAT"].equals(bytes), "KIVOTA.DAT as it was");
  assert.ok(files["kivota.OLD"].equals(bytes), "the backup holds the old data");
  onlyThePage(requests, HTTP_URL);
  await page.close();
});

// The interpreter's copy whose new file cannot be placed in the folder: no
// KIVOTA.OLD, and the run stops before the data file is touched, with the
// refusal the POSIX host gives for a backup its interpreter did not make.
test("folder: a backup that cannot be written leaves no KIVOTA.OLD, and the run stops", async () => {
  const bytes = sample();
  const { page, requests } = await openPage(HTTP_URL);
  await setFolder(page, { "KIVOTA.DAT": bytes });
  await useFolder(page, ["KIVOTA.OLD"]);
  await waitForQuestion(page);
  await page.keyboard.press("Y");
  assert.equal(await finished(page), "1");
  const refusal = "The backup KIVOTA.OLD was not made, so KIVOTA.DAT was not converted. Make sure";
  const last = [refusal, expectedRows("sign-off")[0]];
  const rows = await screenRows(page);
  assert.deepEqual(rows.filter((row) => last.includes(row)), last, rows.join("\n"));
  const closing = await page.$eval("#closing", (p) => p.textContent);
  assert.match(closing, new RegExp(`^migra: ${FOLDER}: refused: The backup KIVOTA\\.OLD was not ` +
                                   "made, so KIVOTA\\.DAT was not converted\\."));
  // The page starts its own interpreter: its user has no COMSPEC to check.
  assert.ok(!closing.includes("COMSPEC"), closing);
  assert.deepEqual(await writes(page), ["kivota.OLD"]);
  const files = await folderFiles(page);
  assert.deepEqual(Object.keys(files), ["KIVOTA.DAT"]);
  assert.ok(files["KIVOTA.DAT"].equals(bytes), "KIVOTA.DAT as it was");
  assert.equal(await page.$eval("#saves", (d) => d.hidden), true, "nothing to save");
  assert.equal(await page.$eval("#restore", (b) => b.hidden), true, "no backup to put back");
  onlyThePage(requests, HTTP_URL);
  await page.close();
});

test("folder: --restore puts the backup back", async () => {
  const bytes = sample();
  const { page, requests } = await openPage(HTTP_URL);
  await setFolder(page, { "KIVOTA.DAT": converted(bytes), "KIVOTA.OLD": bytes });
  await useFolder(page);
  await waitForQuestion(page);
  assert.match(await page.$eval("#verdict", (p) => p.textContent), /already in the version 1.1/);
  await page.keyboard.press("N");
  assert.equal(await finished(page), "0");
  assert.equal(await page.$eval("#restore", (b) => b.hidden), false);
  await page.evaluate(() => {
    window.writes = [];
    delete document.body.dataset.finished;
  });
  await page.click("#restore");
  assert.equal(await finished(page), "0");
  assert.match(await page.$eval("#closing", (p) => p.textContent),
               new RegExp(`^migra: ${FOLDER}: restored: KIVOTA\\.DAT holds KIVOTA\\.OLD's`));
  const files = await folderFiles(page);
  assert.ok(files["KIVOTA.DAT"].equals(bytes), "KIVOTA.DAT is the old data again");
  assert.deepEqual(await writes(page), ["KIVOTA.DAT"]);
  onlyThePage(requests, HTTP_URL);
  await page.close();
});

// A restore that would lose work refuses, in the page's words (its button,
// not --restore), and leaves both files as they were.
test("folder: a restore over changed data refuses and says which button to press", async () => {
  const bytes = sample();
  const other = fullLines(3);
  const { page, requests } = await openPage(HTTP_URL);
  await setFolder(page, { "KIVOTA.DAT": other, "KIVOTA.OLD": bytes });
  await useFolder(page);
  await waitForQuestion(page);
  await page.keyboard.press("N");
  assert.equal(await finished(page), "0");
  await page.evaluate(() => {
    window.writes = [];
    delete document.body.dataset.finished;
  });
  await page.click("#restore");
  assert.equal(await finished(page), "1");
  const closing = await page.$eval("#closing", (p) => p.textContent);
  assert.match(closing, new RegExp(`^migra: ${FOLDER}: .*putting KIVOTA\\.OLD back would lose what ` +
                                   `it holds\\..* then press "Put the backup KIVOTA\\.OLD back" again\\.`));
  assert.doesNotMatch(closing, /--|migra [-A-Z]/);
  assert.match(await page.$eval("#restore", (b) => b.textContent), /^Put the backup KIVOTA\.OLD back/);
  assert.deepEqual(await writes(page), []);
  const files = await folderFiles(page);
  assert.ok(files["KIVOTA.DAT"].equals(other), "KIVOTA.DAT as it was");
  assert.ok(files["KIVOTA.OLD"].equals(bytes), "KIVOTA.OLD as it was");
  onlyThePage(requests, HTTP_URL);
  await page.close();
});
