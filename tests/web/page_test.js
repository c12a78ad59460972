// The page in Debian's chromium, driven by Playwright: its canvas against
// the native headless snapshots, waking, the settings kept in the browser's
// storage, the password prompt.
// node page_test.js SITE_DIR NATIVE_LUMO5
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch } = require('./chromium');

const [site, native] = process.argv.slice(2);
const kStorageKey = 'lumo5/control.ini';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo5-web-'));

// A native headless run over a fresh profile (holding `ini`, if any):
// its status, its snapshot and its control.ini afterwards.
let runs = 0;
function nativeRun(args, { ini, script } = {}) {
  const dir = path.join(work, 'native' + ++runs);
  fs.mkdirSync(dir);
  if (ini !== undefined) fs.writeFileSync(path.join(dir, 'control.ini'), Buffer.from(ini, 'latin1'));
  const snapshot = path.join(dir, 'snapshot.png');
  const all = ['--headless', '--profile-dir', dir, '--snapshot', snapshot];
  if (script !== undefined) {
    fs.writeFileSync(path.join(dir, 'script'), script);
    all.push('--input', path.join(dir, 'script'));
  }
  const r = childProcess.spawnSync(native, all.concat(args), { encoding: 'latin1' });
  let after = null;
  try { after = fs.readFileSync(path.join(dir, 'control.ini')).toString('latin1'); } catch (e) { /* none */ }
  return { status: r.status, png: fs.readFileSync(snapshot).toString('base64'), ini: after, stderr: r.stderr };
}

let base, context;

async function open(query, ini) {
  const page = await context.newPage();
  page.on('pageerror', e => console.log('page error:', e.message));
  page.on('console', m => { if (m.type() === 'error' && !/favicon/.test(m.location().url)) console.log('console:', m.text()); });
  await page.goto(base + '/blank');
  await page.evaluate(([key, text]) => {
    if (text === null) localStorage.removeItem(key); else localStorage.setItem(key, text);
  }, [kStorageKey, ini === undefined ? null : ini]);
  await page.goto(base + '/' + query);
  return page;
}

const status = page => page.evaluate(() => window.lumo5 ? window.lumo5.status : null);
const ended = (page, timeout = 30000) =>
  page.waitForFunction(() => window.lumo5 && window.lumo5.status !== null, null, { timeout }).then(() => status(page));
const idle = page => page.waitForFunction(() => window.lumo5 && window.lumo5.idle, null, { timeout: 30000 });
const running = page => page.waitForFunction(() => window.lumo5 && window.lumo5.firstFrameMs !== null &&
                                             window.lumo5.status === null, null, { timeout: 30000 });
const stored = page => page.evaluate(key => localStorage.getItem(key), kStorageKey);

// The canvas against a PNG, decoded by the browser's own decoder: the
// number of pixels whose colour differs, and the first of them.
async function compare(page, png) {
  return page.evaluate(async data => {
    const canvas = document.getElementById('screen');
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const ref = document.createElement('canvas');
    ref.width = img.width;
    ref.height = img.height;
    const g = ref.getContext('2d');
    g.drawImage(img, 0, 0);
    if (img.width !== canvas.width || img.height !== canvas.height)
      return { size: `canvas ${canvas.width}x${canvas.height}, snapshot ${img.width}x${img.height}` };
    const a = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const b = g.getImageData(0, 0, img.width, img.height).data;
    let differ = 0, first = null;
    for (let i = 0; i < a.length; i += 4) {
      if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2]) continue;
      if (!differ++) first = { x: (i / 4) % canvas.width, y: Math.floor(i / 4 / canvas.width) };
    }
    return { differ, first };
  }, png);
}

async function expectSame(page, png, what) {
  const r = await compare(page, png);
  assert.deepStrictEqual(r.size, undefined, what + ': ' + r.size);
  assert.strictEqual(r.differ, 0, `${what}: ${r.differ} pixels differ, the first at ${JSON.stringify(r.first)}`);
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test('saver at several clocks, tick counts and intervals: the canvas is the native snapshot', async () => {
  // A short interval, so that many ticks fall in one frame, as well as the default.
  const fast = '[Screen Saver.Telvora Lum5]\nSpeed=1\n';
  for (const [clock, ticks, screen, ini] of [[1000, 1, '320x240'], [1000, 20, '320x240'],
                                             [987654321, 150, '300x200', fast], [42, 1500, '160x120', fast],
                                             [1700000000, 400, '640x480', fast]]) {
    const want = nativeRun(['--clock', clock, '--ticks', ticks, '--screen', screen, '/s'].map(String), { ini });
    assert.strictEqual(want.status, 0, want.stderr);
    const page = await open(`?clock=${clock}&ticks=${ticks}&screen=${screen}`, ini);
    assert.strictEqual(await ended(page), 0);
    await expectSame(page, want.png, `clock ${clock}, ${ticks} ticks, ${screen}`);
    await page.close();
  }
});

test('every intro type a third of the way through: the canvas is the native snapshot', async () => {
  const ticks = [26, 11, 43, 15, 15, 10, 10, 43, 43, 43, 43, 1, 12];
  for (let type = 0; type < ticks.length; ++type) {
    const ini = `[Screen Saver.Telvora]\nintroType=${type}\n[Screen Saver.Telvora Lum5]\nSpeed=5\n`;
    const want = nativeRun(['--clock', '1000', '--ticks', String(ticks[type]), '--screen', '240x180', '/s'], { ini });
    const page = await open(`?clock=1000&ticks=${ticks[type]}&screen=240x180`, ini);
    assert.strictEqual(await ended(page), 0);
    await expectSame(page, want.png, `intro type ${type}`);
    assert.strictEqual(await stored(page), want.ini, `intro type ${type}: control.ini`);
    await page.close();
  }
});

test('a picture dropped on the page is the next run\'s desktop, as --desktop is natively', async () => {
  const page = await open('?clock=1000&ticks=3&screen=320x240');
  assert.strictEqual(await ended(page), 0);
  // A picture smaller than the screen, made and dropped by the page's own means.
  const png = await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 200;
    c.height = 150;
    const g = c.getContext('2d');
    for (let y = 0; y < 150; y += 10)
      for (let x = 0; x < 200; x += 10) {
        g.fillStyle = `rgb(${x}, ${y}, ${(x * y) % 256})`;
        g.fillRect(x, y, 10, 10);
      }
    const blob = await new Promise(resolve => c.toBlob(resolve, 'image/png'));
    const drop = new DataTransfer();
    drop.items.add(new File([blob], 'picture.png', { type: 'image/png' }));
    window.lumo5.firstFrameMs = null;
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: drop, bubbles: true, cancelable: true }));
    return c.toDataURL('image/png').split(',')[1];
  });
  await page.waitForFunction(() => window.lumo5.firstFrameMs !== null);
  assert.strictEqual(await ended(page), 0);
  const file = path.join(work, 'dropped.png');
  fs.writeFileSync(file, Buffer.from(png, 'base64'));
  const want = nativeRun(['--desktop', file, '--clock', '1000', '--ticks', '3', '--screen', '320x240', '/s']);
  assert.strictEqual(want.status, 0, want.stderr);
  await expectSame(page, want.png, 'over the dropped picture');
  await page.close();
});

test('the settings dialog on its 640x480 desktop is the native one', async () => {
  const want = nativeRun(['/c']);
  assert.strictEqual(want.status, 124, want.stderr);
  const page = await open('?mode=c');
  await idle(page);
  await expectSame(page, want.png, 'settings');
  await page.close();
});

test('a key, a click and a 20-pixel move each end the saver; a 2-pixel move does not', async () => {
  const page = await open('?clock=1000');
  const cursor = () => page.evaluate(() => document.getElementById('screen').style.cursor);
  for (const [what, wake] of [
    ['key', () => page.keyboard.press('a')],
    ['click', async () => { await page.mouse.down(); await page.mouse.up(); }],
    ['move', async () => {
      const b = await page.locator('#screen').boundingBox();
      await page.mouse.move(b.x + 102, b.y + 100);
      await page.waitForTimeout(300);
      assert.strictEqual(await status(page), null, 'a move of 2 pixels ended the saver');
      await page.mouse.move(b.x + 122, b.y + 100);
    }],
  ]) {
    await running(page);
    // The first move over the saver is where it starts to measure from,
    // and hides the pointer.
    const b = await page.locator('#screen').boundingBox();
    await page.mouse.move(b.x + 100, b.y + 100);
    await page.waitForTimeout(300);
    assert.strictEqual(await status(page), null, `${what}: ended before the input`);
    assert.strictEqual(await cursor(), 'none', 'the pointer shows while the saver runs');
    await wake();
    assert.strictEqual(await ended(page).catch(() => 'still running after the ' + what), 0, what);
    assert.notStrictEqual(await cursor(), 'none', 'the pointer stays hidden after the run');
    // The page offers to run it again (pressed without moving the pointer,
    // which would end the new run).
    assert.ok(await page.locator('#again').isVisible(), 'no offer to run again');
    await page.evaluate(() => { window.lumo5.firstFrameMs = null; document.getElementById('again').click(); });
    await page.waitForFunction(() => window.lumo5.status === null);
  }
  await page.close();
});

test('settings typed in ?mode=c are the file natively written, read by ?mode=s, and kept over a reload', async () => {
  const keys = '0 key TAB\n100 key SHIFT+TAB\n200 type 250\n300 key ENTER\n';
  const want = nativeRun(['/c'], { script: keys });
  assert.strictEqual(want.status, 1, want.stderr);
  const page = await open('?mode=c');
  await idle(page);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.type('250');
  await page.keyboard.press('Enter');
  assert.strictEqual(await ended(page), 1);
  assert.strictEqual(await stored(page), want.ini, 'control.ini in the storage');

  // The saver ticks at the stored interval.
  await page.goto(base + '/?clock=1000&ticks=8');
  assert.strictEqual(await ended(page), 0);
  const perTick = await page.evaluate(() => (window.lumo5.endedMs - window.lumo5.startedMs) / 8);
  // Never sooner than stored (a frame's worth at most, over all the ticks);
  // later by what a busy machine adds, but not near the default's 100 ms.
  assert.ok(perTick >= 240 && perTick < 1000, `${perTick} ms a tick, 250 stored`);

  // After a reload the dialog shows what was stored, as natively.
  await page.goto(base + '/?mode=c');
  await page.reload();
  await idle(page);
  await expectSame(page, nativeRun(['/c'], { ini: want.ini }).png, 'settings after a reload');
  await page.close();
});

test('a password set in ?mode=c is asked for by ?mode=s, which takes it', async () => {
  const keys = '0 key ALT+K\n100 key ALT+S\n200 type secret\n300 key TAB\n400 type secret\n500 key ENTER\n600 key ENTER\n';
  const want = nativeRun(['/c'], { script: keys });
  assert.strictEqual(want.status, 1, want.stderr);
  const page = await open('?mode=c');
  await idle(page);
  for (const step of ['Alt+K', 'Alt+S', 'secret', 'Tab', 'secret', 'Enter', 'Enter']) {
    if (/^[a-z]+$/.test(step)) await page.keyboard.type(step); else await page.keyboard.press(step);
    await page.waitForTimeout(100);
  }
  assert.strictEqual(await ended(page), 1);
  assert.strictEqual(await stored(page), want.ini, 'control.ini with the password in its stored form');

  await page.goto(base + '/?clock=1000');
  await running(page);
  // A wrong password: the notice, and the saver goes on.
  await page.keyboard.press('a');
  await page.waitForTimeout(300);
  await page.keyboard.type('nope');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  assert.strictEqual(await status(page), null, 'a wrong password ended the saver');
  await page.keyboard.press('a');
  await page.waitForTimeout(300);
  await page.keyboard.type('secret');
  await page.keyboard.press('Enter');
  assert.strictEqual(await ended(page), 0);
  await page.close();
});

(async () => {
  // An empty page of the site's origin, where a test sets the storage
  // before the page loads.
  const server = await serve(site, { '/blank': '<!doctype html>' });
  base = `http://127.0.0.1:${server.address().port}`;
  context = await launch(path.join(work, 'profile'));
  let passed = 0, failed = 0;
  for (const t of tests.filter(t => !process.env.ONLY || t.name.includes(process.env.ONLY))) {
    try {
      await t.fn();
      ++passed;
      console.log('ok - ' + t.name);
    } catch (e) {
      ++failed;
      console.log('not ok - ' + t.name + '\n  ' + String(e.stack || e).split('\n').join('\n  '));
    }
  }
  await context.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
