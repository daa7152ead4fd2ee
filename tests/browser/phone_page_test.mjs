// The phone inbox page in real headless Chromium, against the page host (a
// phone server on 127.0.0.1 serving a herd it keeps): the token, the demo
// herd's cards, answering with a tap, the undo countdown, undoing, a refusal,
// and agent texts full of markup shown as text with no script run.
//   node phone_page_test.mjs PAGE_HOST [SCREENSHOT.png]
// Exits 77 (skipped) when Chromium or playwright-core is missing.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';

const SKIP = 77;
const host = process.argv[2];
const screenshot = process.argv[3];
const chromiumPath = ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => existsSync(p));
if (!chromiumPath) {
  console.log('skipped: no chromium');
  process.exit(SKIP);
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (e) {
  console.log('skipped: playwright-core is not installed (npm ci in tests/browser)');
  process.exit(SKIP);
}

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];
const WAIT = 20000;

// Starts the host; resolves with its URL and a way to wait for its action lines.
function startHost(mode) {
  const child = spawn(host, [mode], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  const rl = createInterface({ input: child.stdout });
  rl.on('line', (line) => {
    lines.push(line);
    for (const w of [...waiters]) if (w.test(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
  });
  const waitLine = (re) => new Promise((resolve, reject) => {
    const found = lines.find((l) => re.test(l));
    if (found) return resolve(found);
    const w = { test: (l) => re.test(l), resolve };
    waiters.push(w);
    setTimeout(() => reject(new Error(`no line ${re} from the host; got ${JSON.stringify(lines)}`)), WAIT);
  });
  return waitLine(/^phone: serving on 127\.0\.0\.1:\d+ → /).then((line) => ({
    url: line.split(' → ')[1], waitLine, lines, stop: () => child.stdin.end(),
  }));
}

const results = [];
async function check(name, fn) {
  try {
    await fn();
    results.push([name, true]);
    console.log(`ok - ${name}`);
  } catch (e) {
    results.push([name, false]);
    console.log(`not ok - ${name}\n  ${String(e.stack || e).split('\n').join('\n  ')}`);
  }
}

const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: FLAGS });
try {
  const demo = await startHost('demo');
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2 });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  const outside = [];
  page.on('request', (r) => { if (!r.url().startsWith(new URL(demo.url).origin)) outside.push(r.url()); });

  await check('loads with the token and keeps it out of the address', async () => {
    await page.goto(demo.url);
    await page.waitForSelector('.card', { timeout: WAIT });
    assert.equal(new URL(page.url()).search, '');
    assert.equal(await page.evaluate(() => localStorage.getItem('trovik_t')), new URL(demo.url).searchParams.get('t'));
  });

  await check("shows the demo herd's cards in attention order", async () => {
    const labels = await page.$$eval('.card .label', (els) => els.map((e) => e.textContent));
    assert.deepEqual(labels, ['CODEX', 'HERMES', 'CLAUDE', 'PI']);
    assert.match(await page.textContent('#status'), /^DEMO HERD · 1 needs you · 1 done · 1 working · 1 idle$/);
    const keys = await page.$$eval('.card.needs .keys button', (els) => els.map((e) => e.textContent));
    assert.deepEqual(keys, ['1 Yes', '2 No, and tell Codex what to do differently', '↑', '↓', '⏎', 'esc']);
    if (screenshot) await page.screenshot({ path: screenshot, fullPage: false });
  });

  await check('a reload without the query still has the token', async () => {
    await page.reload();
    await page.waitForSelector('.card', { timeout: WAIT });
    assert.match(await page.textContent('#status'), /^DEMO HERD/);
  });

  await check('answers with a tap, shows the undo window, undoes', async () => {
    await page.click('.card.needs .keys button.hl');
    await page.waitForSelector('.card.needs .pending', { timeout: WAIT });
    assert.match(await page.textContent('.card.needs .pending'), /^answering 1 · Yes/);
    const keys = await demo.waitLine(/^keys w2:p1 1 [0-9a-f]{16}$/);
    assert.ok(keys);
    await page.click('.card.needs .pending button.undo');
    await demo.waitLine(/^undo w2:p1$/);
    await page.waitForSelector('.card.needs .pending', { state: 'detached', timeout: WAIT });
    await page.waitForFunction(() => document.querySelector('#note').textContent.includes('taken back'),
      null, { timeout: WAIT });
    assert.ok(!demo.lines.some((l) => l.startsWith('sent ')), 'nothing was sent');
  });

  await check('the undo window closes by itself after two seconds and the answer goes', async () => {
    await page.click('.card.needs .keys button.hl');
    await page.waitForSelector('.card.needs .pending', { timeout: WAIT });
    const shown = Date.now();
    await page.waitForSelector('.pending', { state: 'detached', timeout: WAIT });
    assert.ok(Date.now() - shown > 1000, 'the window lasted about two seconds');
    await demo.waitLine(/^sent w2:p1 1$/);
  });

  await check('a prompt being typed survives the undo window closing', async () => {
    // A bar of its own, whose blocked agent this check may answer.
    const own = await startHost('demo');
    const timed = await browser.newContext({ viewport: { width: 390, height: 844 } });
    try {
      await timed.clock.install();
      const p = await timed.newPage();
      await p.goto(own.url);
      await p.click('.card.needs .keys button.hl');
      await p.waitForSelector('.card.needs .pending', { timeout: WAIT });
      const input = p.locator('.card:not(.needs) input.prompt').first();
      await input.click();
      await input.pressSequentially('fix the tests');
      // Past the end of the undo window and its redraw.
      await p.clock.runFor(3000);
      assert.equal(await input.inputValue(), 'fix the tests');
      assert.equal(await p.evaluate(() => document.activeElement && document.activeElement.value), 'fix the tests');
      // Once the focus leaves, the page catches up.
      await p.evaluate(() => document.activeElement.blur());
      await p.clock.runFor(1000);
      await p.waitForSelector('.card.needs .pending', { state: 'detached', timeout: WAIT });
    } finally {
      await timed.close();
      own.stop();
    }
  });

  await check('spoken words that only look like answer words are not answers', async () => {
    const p = await context.newPage();
    await p.addInitScript(() => {
      window.trovikNativeDictation = true;
      window.webkit = { messageHandlers: { trovikDictate: { postMessage: () => {} } } };
    });
    await p.goto(demo.url);
    await p.waitForSelector('.card', { timeout: WAIT });
    await p.check('#mic');
    const heard = async (words) => {
      await p.dispatchEvent('#micbtn', 'pointerdown');
      await p.dispatchEvent('#micbtn', 'pointerup');
      await p.evaluate((w) => window.trovikDictated(w, true), words);
      return p.textContent('#toast span');
    };
    // A word the page cannot take for anything, to compare with.
    const plain = (await heard('xyzzy')).replaceAll('xyzzy', '%');
    for (const word of ['constructor', 'toString', '__proto__', 'hasOwnProperty', 'valueOf']) {
      assert.equal(await heard(word), plain.replaceAll('%', word), word);
    }
    await p.close();
  });

  await check('asks nothing from elsewhere and runs without errors', async () => {
    assert.deepEqual(outside, []);
    assert.deepEqual(errors, []);
  });
  demo.stop();

  const hostile = await startHost('hostile');
  const page2 = await context.newPage();
  const errors2 = [];
  page2.on('pageerror', (e) => errors2.push(String(e)));
  page2.on('dialog', (d) => d.dismiss());

  await check('agent texts full of markup are plain text and no script runs', async () => {
    await page2.goto(hostile.url);
    await page2.waitForSelector('.card', { timeout: WAIT });
    const card = page2.locator('.card', { hasText: 'onerror' }).first();
    await card.waitFor({ timeout: WAIT });
    const text = await card.textContent();
    assert.ok(text.includes('<IMG SRC=X ONERROR="WINDOW.PWNED=1">'), text);
    assert.ok(text.includes('<script>window.pwned=5</script> do it'), text);
    assert.ok(text.includes('<svg onload="window.pwned=3"></svg> Proceed?'), text);
    assert.ok(text.includes('❯ 1. <i>yes</i> <script>window.pwned=4</script>'), text);
    assert.ok(text.includes('<a href="javascript:window.pwned=6">link</a>'), text);
    assert.equal(await page2.locator('#list img, #list svg, #list script, #list a, #list i').count(), 0);
    await page2.waitForTimeout(300);
    assert.equal(await page2.evaluate(() => window.pwned), undefined);
  });

  await check('a blocked agent without a question offers no keys', async () => {
    const card = page2.locator('.card', { hasText: 'NOASK' });
    await card.waitFor({ timeout: WAIT });
    assert.equal(await card.locator('.keys button').count(), 0);
    assert.match(await card.textContent(), /no question read off its screen yet/);
  });

  await check('a refused request is shown', async () => {
    const card = page2.locator('.card', { hasText: 'LONGPANE' });
    await card.locator('input.prompt').fill('do the thing');
    await card.locator('button', { hasText: 'send' }).click();
    await page2.waitForSelector('#refusal:not([hidden])', { timeout: WAIT });
    assert.equal(await page2.textContent('#refusal'), 'the bar refused that: no pane, or the prompt is too long');
    assert.deepEqual(errors2, []);
  });
  hostile.stop();
} finally {
  await browser.close();
}

const failed = results.filter(([, ok]) => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
