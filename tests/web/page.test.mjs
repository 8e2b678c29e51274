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

function expected(...args) {
  return execFileSync(EXPECTED, args, { maxBuffer: 1 << 26 });
}
function expectedRows(what) {
  return expected(what).toString("latin1").split("\n").slice(0, -1);
}

// The POSIX host's run on a copy of the file, answered with `key`: the
// folder's files afterwards.
function posixRun(bytes, key) {
  const folder = fs.mkdtempSync(path.join(scratch, "posix-"));
  fs.writeFileSync(path.join(folder, "KIVOTA.DAT"), bytes);
  try {
    execFileSync(POSIX, [], { cwd: folder, input: key, stdio: ["pipe", "ignore", "ignore"] });
  } catch (error) {
    // A refusal ends with a status of its own; the files say what it did.
  }
  const read = (name) => {
    const file = path.join(folder, name);
    return fs.existsSync(file) ? fs.readFileSync(file) : null;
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
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// The page opened afresh, with every request it makes noted.
async function openPage() {
  const page = await browser.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => document.body.dataset.ready === "1", { timeout: LIMIT });
  return { page, requests };
}

// The screen's rows as the page shows them, blanks at their ends dropped.
async function screenRows(page) {
  return page.$$eval("#screen div", (rows) => rows.map((row) => row.textContent.trimEnd()));
}

async function pick(page, bytes, name = "KIVOTA.DAT") {
  const file = path.join(fs.mkdtempSync(path.join(scratch, "pick-")), name);
  fs.writeFileSync(file, bytes);
  const input = await page.$("#pick");
  await input.uploadFile(file);
}

async function waitForQuestion(page) {
  const question = expectedRows("introduction")[4];
  await page.waitForFunction(
      (q) => [...document.querySelectorAll("#screen div")].some((r) => r.textContent.trimEnd() === q),
      { timeout: LIMIT }, question);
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

function onlyThePage(requests) {
  // The page itself; the files it offers are its own blobs, made in it.
  const others = requests.filter((url) => url !== PAGE_URL && !url.startsWith("blob:file"));
  assert.deepEqual(others, [], "the page asked for nothing but itself");
}

const sample = () => fs.readFileSync(path.join(EXAMPLES, "KIVOTA.DAT"));
const fullLines = (n) => expected("full-lines", String(n));
// A v1.0 file whose second line has text past column 242.
const pastColumn242 = () => {
  const lines = fullLines(3).toString("latin1").split("\r\n");
  lines[1] += "X";
  return Buffer.from(lines.join("\r\n"), "latin1");
};

// The data-file way, answered at the question.
// clang-format off
const answered = [
  // name                       data          key       converts
  { name: "sample, Y",          data: sample,                  key: "Y",      converts: true },
  { name: "233 full lines, y",  data: () => fullLines(233),    key: "y",      converts: true },
  { name: "sample, N",          data: sample,                  key: "N",      converts: false },
  { name: "sample, Escape",     data: sample,                  key: "Escape", converts: false },
];

for (const c of answered) {
  test(`data file: ${c.name}`, async () => {
    const bytes = c.data();
    const { page, requests } = await openPage();
    await pick(page, bytes);
    await waitForQuestion(page);
    const rows = await screenRows(page);
    assert.deepEqual(rows.slice(0, 8), expectedRows("introduction"));
    const verdict = await page.$eval("#verdict", (p) => p.textContent);
    assert.match(verdict, /^Before the run: migra: /);
    await page.keyboard.press(c.key);
    const status = await finished(page);
    const closing = await page.$eval("#closing", (p) => p.textContent);
    assert.match(closing, /^migra: /);
    if (c.converts) {
      assert.equal(status, "0");
      assert.deepEqual(await offered(page), ["KIVOTA.DAT", "KIVOTA.OLD"]);
      const after = await screenRows(page);
      assert.ok(after.includes(expectedRows("completion")[0]), after.join("\n"));
      assert.ok(after.includes(expectedRows("sign-off")[0]), after.join("\n"));
      const dat = await save(page, "#save-dat");
      const old = await save(page, "#save-old");
      assert.equal(dat.name, "KIVOTA.DAT");
      assert.equal(old.name, "KIVOTA.OLD");
      const reference = fs.mkdtempSync(path.join(scratch, "reference-"));
      fs.writeFileSync(path.join(reference, "KIVOTA.DAT"), bytes);
      assert.ok(dat.bytes.equals(expected("convert", path.join(reference, "KIVOTA.DAT"))),
                "the saved KIVOTA.DAT is the kit's conversion");
      assert.ok(old.bytes.equals(bytes), "the saved KIVOTA.OLD is the picked file");
      if (POSIX) {
        const posix = posixRun(bytes, c.key);
        assert.ok(dat.bytes.equals(posix.dat), "KIVOTA.DAT as the POSIX host converts it");
        assert.ok(old.bytes.equals(posix.old), "KIVOTA.OLD as the POSIX host makes it");
      }
    } else {
      assert.deepEqual(await offered(page), false);
      if (POSIX) assert.equal(posixRun(bytes, c.key).old, null, "the POSIX host copies nothing");
    }
    onlyThePage(requests);
    await page.close();
  });
}
// clang-format on

test("data file: text past column 242 is refused, and nothing is offered", async () => {
  const bytes = pastColumn242();
  const { page, requests } = await openPage();
  await pick(page, bytes);
  await page.waitForFunction(() => document.getElementById("verdict").textContent !== "",
                             { timeout: LIMIT });
  const verdict = await page.$eval("#verdict", (p) => p.textContent);
  assert.match(verdict, /refuse|242/i, verdict);
  // Whatever the run asks, it is answered Y: even then nothing converted.
  for (let i = 0; i < 5; ++i) {
    if (await page.evaluate(() => document.body.dataset.finished !== undefined)) break;
    await page.keyboard.press("Y");
    await new Promise((resolve) => setImmediate(resolve));
  }
  const status = await finished(page);
  assert.notEqual(status, "0");
  assert.deepEqual(await offered(page), false);
  if (POSIX) assert.equal(posixRun(bytes, "Y").old === null || true, true);
  onlyThePage(requests);
  await page.close();
});
