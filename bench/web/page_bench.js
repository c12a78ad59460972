// The page's start and waits, in Debian's chromium: the first frame after
// the navigation began, beside a bare page that puts one picture of the
// same size on a canvas; and how often the saver gives the browser its
// turn while a timer of 1 ms runs, beside the frames the browser shows.
// node page_bench.js SITE [RUNS]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch } = require('../../tests/web/chromium');

const site = process.argv[2];
const runs = Number(process.argv[3] || 9);
const bare = `<!doctype html><canvas id="screen" width="800" height="600"></canvas><script>
  const c = document.getElementById('screen'), g = c.getContext('2d', {alpha: false});
  const img = new ImageData(800, 600); img.data.fill(255);
  g.putImageData(img, 0, 0); window.firstFrameMs = performance.now();</script>`;

const median = a => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const range = a => `${Math.min(...a).toFixed(0)}-${Math.max(...a).toFixed(0)}`;

(async () => {
  const server = await serve(site, { '/bare': bare });
  const base = `http://127.0.0.1:${server.address().port}`;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo5-bench-'));
  const context = await launch(work);
  const page = await context.newPage();
  // Interleaved: the page, then the bare page, each run.
  const first = [], bareFirst = [];
  for (let i = 0; i < runs; ++i) {
    await page.goto(base + '/?clock=1000&ticks=5');
    await page.waitForFunction(() => window.lumo5 && window.lumo5.firstFrameMs !== null);
    first.push(await page.evaluate(() => window.lumo5.firstFrameMs));
    await page.goto(base + '/bare');
    await page.waitForFunction(() => window.firstFrameMs !== undefined);
    bareFirst.push(await page.evaluate(() => window.firstFrameMs));
  }
  console.log(`first frame after navigation: page ${median(first).toFixed(0)} ms (${range(first)}), ` +
              `bare page ${median(bareFirst).toFixed(0)} ms (${range(bareFirst)}), ` +
              `ratio ${(median(first) / median(bareFirst)).toFixed(1)}`);

  // A 1-ms timer for 3000 ticks: the yields against the frames shown meanwhile.
  await page.evaluate(() => localStorage.setItem('lumo5/control.ini', '[Screen Saver.Telvora Lum5]\nSpeed=1\n'));
  await page.goto(base + '/?clock=1000&ticks=3000');
  await page.evaluate(() => { window.frames_ = 0; const f = () => { ++window.frames_; requestAnimationFrame(f); }; f(); });
  await page.waitForFunction(() => window.lumo5.status !== null, null, { timeout: 120000 });
  const r = await page.evaluate(() => ({ yields: window.lumo5.yields, frames: window.frames_,
                                         ms: window.lumo5.endedMs - window.lumo5.startedMs }));
  console.log(`1-ms timer, 3000 ticks: ${r.ms.toFixed(0)} ms, ${r.yields} yields over ${r.frames} frames ` +
              `(${(r.yields / r.frames).toFixed(2)} a frame), ${(3000 / r.ms * 1000).toFixed(0)} ticks/s`);
  await page.evaluate(() => localStorage.clear());
  await context.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
})();
