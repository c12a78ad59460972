// The page's site served as a static server would give it, and Debian's
// chromium started headless under Playwright: the same for the page's tests
// and its benchmark.
'use strict';
const { chromium } = require('playwright-core');
const fs = require('fs');
const http = require('http');
const path = require('path');

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
  }
  throw new Error(name + ' is not on PATH (scripts/setup test installs it)');
}

// The files of `site`, and beside them `pages` (a path and its HTML) of the
// same origin. Resolves to the listening server.
function serve(site, pages = {}) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://127.0.0.1').pathname;
    if (Object.hasOwn(pages, name)) { res.writeHead(200, { 'Content-Type': 'text/html' }); return res.end(pages[name]); }
    const file = path.join(site, name === '/' ? 'index.html' : path.normalize(name));
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); return res.end(); }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A browser context of 800 x 600 keeping its profile in `dir`.
function launch(dir) {
  return chromium.launchPersistentContext(dir, {
    executablePath: findOnPath('chromium'),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    viewport: { width: 800, height: 600 },
  });
}

module.exports = { serve, launch };
