// Shared fixtures of the page tests: the built pages served the way the shell
// serves them (style nonce filled in, content security policy in force), the
// browser, and a stand-in for the shell's script bridge.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const PAGES_DIR = process.env.OSTRANE_PAGES_DIR
  ?? path.resolve(import.meta.dirname, '../../build/ci/pages');
export const ARTIFACTS_DIR = process.env.OSTRANE_SPLASH_ARTIFACTS
  ?? path.resolve(PAGES_DIR, '../artifacts/splash');
export const TABLE = JSON.parse(
  readFileSync(path.resolve(import.meta.dirname, '../../public/editions.json'), 'utf8'));

export const NONCE_PLACEHOLDER = '__OSTRANE_STYLE_NONCE__';
const CSP = "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
  + "style-src 'self' 'unsafe-inline' 'nonce-{nonce}'; "
  + 'img-src \'self\' data: blob: http://localhost:8001; '
  + "connect-src 'self' http://localhost:8001 ws://localhost:8001; font-src 'self' data:";

export const SPLASH_VIEWPORT = { width: 500, height: 400 };

export function pageFile(page) {
  return page.id === null ? 'splash.html' : `splash_${page.id}.html`;
}

// Serves a pages folder on an ephemeral loopback port. With a nonce in the policy,
// browsers ignore 'unsafe-inline' for styles, so the style element works only
// if it carries the nonce the shell writes over the placeholder.
export async function startPageServer(dir = PAGES_DIR) {
  const server = http.createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1));
    if (name === 'favicon.ico') {
      // The browser's own request, not the page's.
      response.writeHead(204).end();
      return;
    }
    if (!/^[\w.-]+$/.test(name)) {
      response.writeHead(404).end();
      return;
    }
    let body;
    try {
      body = await readFile(path.join(dir, name), 'utf8');
    } catch {
      response.writeHead(404).end();
      return;
    }
    const nonce = randomBytes(16).toString('base64');
    response.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Security-Policy': CSP.replace('{nonce}', nonce),
      'Cache-Control': 'no-store',
    });
    response.end(body.replaceAll(NONCE_PLACEHOLDER, nonce));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: (name) => `http://127.0.0.1:${port}/${name}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Runs before the page's own script. Records policy violations always; with
// `bridge`, also defines the shell's bridge object, keeping every listener so
// that a test can fire events the way the shell emits them.
function pageHooks({ bridge }) {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  if (!bridge) return;
  const listeners = [];
  window.__listeners = listeners;
  window.__OSTRANE__ = {
    event: {
      listen(name, callback) {
        listeners.push({ name, callback });
        return Promise.resolve(() => {});
      },
    },
  };
  window.__fire = (name, payload) => {
    for (const l of listeners) if (l.name === name) l.callback({ payload });
  };
}

// Opens `name` in a fresh context. With `clock`, the page's timers run on a
// fake clock that stands still, advanced only by the test.
export async function openPage(browser, server, name, { bridge = true, clock = false, javaScript = true } = {}) {
  const context = await browser.newContext({ viewport: SPLASH_VIEWPORT, javaScriptEnabled: javaScript });
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console: ${message.text()}`);
  });
  page.on('request', (request) => {
    if (!request.url().endsWith('/favicon.ico')) requests.push(request.url());
  });
  await page.addInitScript(pageHooks, { bridge });
  if (clock) {
    // The installed clock runs on until paused; an hour ahead is always in its future.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(3_600_000);
  }
  await page.goto(server.url(name));
  return {
    page,
    problems,
    requests,
    fire: (event, payload) => page.evaluate(([e, p]) => window.__fire(e, p), [event, payload]),
    text: (selector) => page.locator(selector).evaluate((el) => el.textContent),
    violations: () => (javaScript ? page.evaluate(() => window.__violations) : []),
    close: () => context.close(),
  };
}

// Colours as [r, g, b, a] from "#rrggbb", "rgb(...)" or "rgba(...)".
export function parseColour(text) {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  if (hex) return [...hex.slice(1).map((h) => parseInt(h, 16)), 1];
  const fn = /^rgba?\(([^)]*)\)$/.exec(text);
  if (!fn) throw new Error(`not a colour: ${text}`);
  const parts = fn[1].split(',').map(Number);
  return parts.length === 3 ? [...parts, 1] : parts;
}

export function coloursIn(computed) {
  return (computed.match(/rgba?\([^)]*\)/g) ?? []).map(parseColour);
}

export function sameColour(a, b) {
  return a.slice(0, 3).every((v, i) => v === b[i]) && Math.abs(a[3] - b[3]) < 0.005;
}
