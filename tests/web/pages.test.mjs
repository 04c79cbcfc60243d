// The embedded pages in headless Chromium: the placeholder page and every
// generated splash page, served as the shell serves them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  ARTIFACTS_DIR, NONCE_PLACEHOLDER, PAGES_DIR, TABLE, coloursIn, launchBrowser, openPage, pageFile,
  parseColour, sameColour, startPageServer,
} from './support.mjs';

const GENERIC = TABLE.pages.find((p) => p.id === null);
const ESSENTIAL_ID = 'ostrane_essential';
const TRANSLATED_IDS = ['subtitle', 'systemTag', 'statusIndicator', 'metaLeft', 'footerRight'];

let browser;
let server;
before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startPageServer()]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

function expectedTexts(page, lang) {
  const shared = TABLE.texts[lang];
  return {
    subtitle: page[lang].subtitle,
    systemTag: shared.systemTag,
    statusIndicator: shared.statusIndicator,
    metaLeft: shared.metaLeft,
    footerRight: shared.footerRight,
    messages: [page[lang].firstMessage, ...shared.messagesAfterFirst],
    firstLaunch: shared.firstLaunch,
  };
}

function shownTexts(view) {
  return view.page.evaluate((ids) => Object.fromEntries(
    ids.map((id) => [id, document.getElementById(id).textContent])), [...TRANSLATED_IDS, 'status']);
}

// Animations held at one instant, so that screenshots compare run to run.
function freezeAnimations(view) {
  return view.page.evaluate(() => {
    for (const a of document.getAnimations()) { a.pause(); a.currentTime = 9000; }
  });
}

async function assertClean(view) {
  assert.deepEqual(view.problems, []);
  assert.deepEqual(await view.violations(), []);
  assert.deepEqual([...new Set(view.requests.filter((u) => !u.startsWith('data:')))], [view.page.url()],
    'a page loads nothing but itself');
}

describe('placeholder page', () => {
  test('has an empty head and the single text "Loading Ostrane..."', async () => {
    const view = await openPage(browser, server, 'index.html', { bridge: false });
    try {
      const shape = await view.page.evaluate(() => ({
        head: document.head.childNodes.length,
        bodyElements: document.body.children.length,
        body: document.body.textContent.trim(),
      }));
      assert.deepEqual(shape, { head: 0, bodyElements: 0, body: 'Loading Ostrane...' });
      await assertClean(view);
    } finally {
      await view.close();
    }
  });
});

describe('the generated set', () => {
  test('holds the generic page and one page per edition, each with the nonce placeholder', () => {
    const files = TABLE.pages.map(pageFile);
    assert.equal(new Set(files).size, 8);
    assert.ok(files.includes('splash.html') && files.includes('splash_ostrane.html'));
    for (const file of files) {
      const html = readFileSync(path.join(PAGES_DIR, file), 'utf8');
      assert.match(html, new RegExp(`<head>[^]*<style nonce="${NONCE_PLACEHOLDER}">[^]*</style>[^]*</head>`), file);
      assert.equal((html.match(/<style/g) ?? []).length, 1, file);
      assert.doesNotMatch(html, /{{|}}/, `${file} keeps no template placeholder`);
    }
  });
});

describe('the generator', () => {
  const cmake = process.env.OSTRANE_CMAKE ?? 'cmake';
  const source = path.resolve(import.meta.dirname, '../../public');
  let dir;
  before(() => { dir = mkdtempSync(path.join(os.tmpdir(), 'ostrane-pages-')); });
  after(() => { rmSync(dir, { recursive: true, force: true }); });

  function generate(table) {
    const tablePath = path.join(dir, 'editions.json');
    writeFileSync(tablePath, JSON.stringify(table));
    return spawnSync(cmake, [`-DTABLE=${tablePath}`, `-DTEMPLATE=${source}/splash.template.html`,
      `-DOUT_DIR=${dir}`, '-P', `${source}/splash_pages.cmake`], { encoding: 'utf8' });
  }

  test('writes markup characters and quotes of the table as text', async () => {
    const tricky = {
      ...GENERIC,
      id: 'tricky',
      title: 'R&D <Lab> "X"',
      tagLine: '</span><b>bold</b>',
      en: { subtitle: 'a\\b "c" </script>', firstMessage: 'Starting <R&D>; "now"...' },
    };
    const run = generate({ ...TABLE, pages: [tricky] });
    assert.equal(run.status, 0, run.stderr);
    const pageServer = await startPageServer(dir);
    const view = await openPage(browser, pageServer, 'splash_tricky.html', { clock: true });
    try {
      const shown = await view.page.evaluate(() => ({
        title: document.title,
        footer: document.querySelector('.footer').firstElementChild.textContent,
        bold: document.querySelectorAll('b').length,
        subtitle: document.getElementById('subtitle').textContent,
        status: document.getElementById('status').textContent,
      }));
      assert.deepEqual(shown, {
        title: tricky.title, footer: `${tricky.title} · ${tricky.tagLine}`, bold: 0,
        subtitle: tricky.en.subtitle, status: tricky.en.firstMessage,
      });
      await assertClean(view);
    } finally {
      await view.close();
      await pageServer.close();
    }
  });

  test('rejects a colour the shared palette does not have, and a value that is not a colour', () => {
    const unknown = generate({ ...TABLE, pages: [{ ...GENERIC, palette: { 'accent-600': '#000000' } }] });
    assert.notEqual(unknown.status, 0);
    assert.match(unknown.stderr, /unknown colour 'accent-600'/);
    const injected = generate({ ...TABLE, pages: [{ ...GENERIC, palette: { deep: 'red}</style><script>' } }] });
    assert.notEqual(injected.status, 0);
    assert.match(injected.stderr, /is not a colour/);
  });
});

// The pages are independent: their suites run side by side.
describe('every splash page', { concurrency: 4 }, () => {
  for (const edition of TABLE.pages) {
    const file = pageFile(edition);
    const title = edition.title;
    // The Essential page shows the base product's name in its logo.
    const logoName = edition.id === ESSENTIAL_ID ? 'Ostrane' : title;

    describe(file, { concurrency: 1 }, () => {
      let view;
      before(async () => { view = await openPage(browser, server, file, { clock: true }); });
      after(async () => { await view?.close(); });

      test('as served, before its script runs: structure, title and static texts', async () => {
        const page = await view.page.evaluate(async () => {
          // Parsed without its style element, which the served nonce no longer matches here.
          const source = (await (await fetch(location.href)).text()).replace(/<style[^]*<\/style>/, '');
          const doc = new DOMParser().parseFromString(source, 'text/html');
          const text = (id) => doc.getElementById(id).textContent;
          return {
            lang: doc.documentElement.lang,
            charset: doc.querySelector('meta[charset]')?.getAttribute('charset'),
            viewport: doc.querySelector('meta[name=viewport]')?.content,
            title: doc.title,
            bodyOrder: [...doc.body.children].map((e) => e.className || e.tagName),
            panelOrder: [...doc.querySelector('.panel').children].map((e) => e.className),
            logo: doc.querySelector('.logo').textContent,
            logoAccent: doc.querySelector('.logo > .accent').textContent,
            footerLeft: doc.querySelector('.footer').firstElementChild.textContent,
            errorEmpty: doc.getElementById('error').childNodes.length === 0,
            texts: Object.fromEntries(['systemTag', 'statusIndicator', 'metaLeft', 'status', 'footerRight',
              'subtitle', 'metaRight'].map((id) => [id, text(id)])),
          };
        });
        assert.equal(page.lang, 'en');
        assert.equal(page.charset, 'UTF-8');
        assert.equal(page.viewport, 'width=device-width, initial-scale=1.0');
        assert.equal(page.title, title);
        assert.deepEqual(page.bodyOrder, ['grid-backdrop', 'halo', 'panel', 'footer', 'SCRIPT']);
        assert.deepEqual(page.panelOrder, ['header', 'identity', 'progress-section', 'status', 'error']);
        assert.equal(page.logo, logoName);
        assert.equal(page.logoAccent, logoName.slice(3));
        assert.equal(page.footerLeft, `${title} · ${edition.tagLine}`);
        assert.ok(page.errorEmpty);

        let metaRight = logoName.slice(3);  // a vertical shows its logo's accent part
        if (edition.id === null || edition.id === 'ostrane') metaRight = 'v1.2';
        else if (edition.id === ESSENTIAL_ID) metaRight = 'Essential';
        assert.deepEqual(page.texts, {
          systemTag: 'System Boot', statusIndicator: 'Initializing', metaLeft: 'Loading modules',
          status: 'Loading...', footerRight: 'Secure Session', subtitle: edition.subtitle, metaRight,
        });
        assert.equal(await view.page.locator('#error').isVisible(), false);
        assert.equal(await view.page.title(), title);
      });

      test('palette: computed colours follow the edition table', async () => {
        const palette = { ...TABLE.palette, ...edition.palette };
        const read = (selector, property, pseudo = null) => view.page.evaluate(
          ([s, p, ps]) => getComputedStyle(document.querySelector(s), ps)[p], [selector, property, pseudo]);
        // Where each colour of the palette is painted.
        const uses = [
          ['deep', 'body', 'backgroundColor'],
          ['text-1', '.logo', 'color'], ['text-1', '#status', 'color'],
          ['text-2', '.subtitle', 'color'],
          ['text-3', '.system-tag', 'color'], ['text-3', '.progress-meta', 'color'], ['text-3', '.footer', 'color'],
          ['accent-300', '.status-indicator', 'color'], ['accent-300', '.build-id', 'color'],
          ['accent-300', '.logo .accent', 'backgroundImage'], ['highlight', '.logo .accent', 'backgroundImage'],
          ['accent-400', '.panel', 'borderTopColor', '::before'],
          ['accent-400', '.panel', 'borderBottomColor', '::after'],
          ['accent-500', '#progressBar', 'backgroundImage'], ['highlight', '#progressBar', 'backgroundImage'],
          ['bar-glow', '#progressBar', 'boxShadow'],
          ['dot', '.status-dot', 'backgroundColor'], ['dot', '.status-dot', 'boxShadow'],
          ['grid', '.grid-backdrop', 'backgroundImage'], ['grid-major', '.grid-backdrop', 'backgroundImage'],
          ['panel-border', '.panel', 'borderTopColor'], ['panel-border', '.header', 'borderBottomColor'],
          ['panel-top', '.panel', 'backgroundImage'], ['panel-bottom', '.panel', 'backgroundImage'],
          ['panel-ring', '.panel', 'boxShadow'], ['panel-shadow', '.panel', 'boxShadow'],
          ['panel-inner', '.panel', 'boxShadow'],
          ['halo', '.halo', 'backgroundImage'],
          ['track', '.progress-track', 'backgroundColor'],
          ['scanner', '.progress-scanner', 'backgroundImage'],
          ['error-bg', '#error', 'backgroundColor'], ['error-border', '#error', 'borderTopColor'],
          ['error-text', '#error', 'color'],
        ];
        for (const [key, selector, property, pseudo] of uses) {
          const computed = await read(selector, property, pseudo);
          const want = parseColour(palette[key]);
          assert.ok(coloursIn(computed).some((c) => sameColour(c, want)),
            `${key} ${palette[key]} in ${selector}${pseudo ?? ''} ${property}: ${computed}`);
        }

        const colour = async (selector, property) => coloursIn(await read(selector, property))[0];
        const generic = (key) => parseColour(TABLE.palette[key]);
        if (edition.id === ESSENTIAL_ID) {
          assert.deepEqual(await colour('body', 'backgroundColor'), [232, 238, 247, 1]);
          assert.deepEqual(await colour('.logo', 'color'), [15, 52, 116, 1]);
        } else {
          assert.deepEqual(await colour('body', 'backgroundColor'), [10, 14, 26, 1], 'dark page');
          assert.ok(sameColour(await colour('.logo', 'color'), generic('text-1')));
          assert.ok(sameColour(await colour('.progress-track', 'backgroundColor'), generic('track')));
        }
        if (edition.id !== null) {
          const shade300 = parseColour(palette['accent-300']);
          assert.ok(sameColour(await colour('.status-dot', 'backgroundColor'), shade300), 'dot is shade 300');
          assert.ok(sameColour(coloursIn(await read('#progressBar', 'backgroundImage'))[1], shade300),
            'highlight is shade 300');
        }
        for (const key of ['halo', 'bar-glow', 'scanner', 'error-text']) {
          assert.deepEqual(palette[key], TABLE.palette[key], `${key} is shared by every page`);
        }
        await assertClean(view);
      });

      test('languages: "fr" gives French at once; "en", "de" and "" give English', async () => {
        const listened = await view.page.evaluate(() => window.__listeners.map((l) => l.name).sort());
        assert.deepEqual(listened, ['loading-error', 'loading-status', 'set-language']);

        const en = expectedTexts(edition, 'en');
        assert.equal(en.messages[0], `Starting ${title}...`);
        assert.equal(expectedTexts(edition, 'fr').messages[0], `Démarrage d'${title}...`);
        const english = { ...Object.fromEntries(TRANSLATED_IDS.map((id) => [id, en[id]])), status: en.messages[0] };
        assert.deepEqual(await shownTexts(view), english, 'the page starts in English');

        for (const [code, lang] of [['fr', 'fr'], ['en', 'en'], ['fr', 'fr'], ['de', 'en'], ['fr', 'fr'], ['', 'en']]) {
          await view.fire('set-language', code);
          const want = expectedTexts(edition, lang);
          assert.deepEqual(await shownTexts(view), {
            ...Object.fromEntries(TRANSLATED_IDS.map((id) => [id, want[id]])),
            status: want.messages[0],
          }, `language "${code}"`);
          assert.equal(await view.page.locator('#status').getAttribute('class'), 'status', 'no fade');
        }
        await assertClean(view);
      });

      test('screenshots in both languages', async () => {
        mkdirSync(ARTIFACTS_DIR, { recursive: true });
        for (const lang of ['en', 'fr']) {
          await view.fire('set-language', lang);
          await freezeAnimations(view);
          await view.page.screenshot({ path: path.join(ARTIFACTS_DIR, `${file.replace(/\.html$/, '')}_${lang}.png`) });
        }
      });
    });
  }
});

describe('events and timing (generic page)', () => {
  const en = expectedTexts(GENERIC, 'en');
  const fr = expectedTexts(GENERIC, 'fr');

  test('without the bridge: message 0, a new message every 2.5 s, first-launch list from 8 s', async () => {
    const view = await openPage(browser, server, 'splash.html', { bridge: false, clock: true });
    try {
      assert.equal(await view.text('#status'), en.messages[0]);
      // Step k at k × 2.5 s; the first-launch list takes over at 8 s, from its entry 1.
      const expected = (k) => (k <= 3 ? en.messages[k % en.messages.length]
        : en.firstLaunch[(k - 3) % en.firstLaunch.length]);
      let now = 0;
      for (let k = 1; k <= 12; k += 1) {
        await view.page.clock.runFor(k * 2500 - now);
        assert.equal(await view.page.locator('#status').getAttribute('class'), 'status fading', `step ${k}`);
        assert.equal(await view.text('#status'), expected(k - 1), `step ${k} keeps the old text while fading`);
        await view.page.clock.runFor(200);
        now = k * 2500 + 200;
        assert.equal(await view.text('#status'), expected(k), `step ${k}`);
        assert.equal(await view.page.locator('#status').getAttribute('class'), 'status');
      }
      assert.equal(expected(1), 'Loading analysis modules...');
      assert.equal(expected(4), 'Creating databases and configuration files...');
      assert.equal(expected(11), 'First launch detected...', 'the first-launch list wraps to its entry 0');
      await assertClean(view);
    } finally {
      await view.close();
    }
  });

  test('a status text from the shell fades in and stays until the next step', async () => {
    const view = await openPage(browser, server, 'splash.html', { clock: true });
    try {
      await view.page.clock.runFor(1000);
      await view.fire('loading-status', "Démarrage du serveur... (3/40)");
      assert.equal(await view.page.locator('#status').getAttribute('class'), 'status fading');
      await view.page.clock.runFor(200);
      assert.equal(await view.text('#status'), 'Démarrage du serveur... (3/40)');
      await view.page.clock.runFor(1299);
      assert.equal(await view.text('#status'), 'Démarrage du serveur... (3/40)');
      await view.page.clock.runFor(201);
      assert.equal(await view.text('#status'), en.messages[1]);
      const style = await view.page.locator('#status').evaluate((el) => {
        const s = getComputedStyle(el);
        return [s.transitionProperty, s.transitionDuration, s.transitionTimingFunction];
      });
      assert.deepEqual(style, ['opacity', '0.3s', 'ease']);
    } finally {
      await view.close();
    }
  });

  test('a language change after the first-launch switch applies from the next step', async () => {
    const view = await openPage(browser, server, 'splash.html', { clock: true });
    try {
      await view.page.clock.runFor(8500);
      assert.equal(await view.text('#status'), en.messages[3]);
      await view.fire('set-language', 'fr');
      assert.equal(await view.text('#status'), fr.messages[0], 'ordinary message 0 until the next step');
      assert.equal(await view.text('#systemTag'), 'Démarrage');
      await view.page.clock.runFor(1500);
      assert.equal(await view.text('#status'), fr.messages[0]);
      await view.page.clock.runFor(200);
      assert.equal(await view.text('#status'), fr.firstLaunch[1]);
      assert.equal(fr.firstLaunch[1], 'Création des bases de données et fichiers de configuration...');
    } finally {
      await view.close();
    }
  });

  test('an error before 8 s shows its text literally and stops every change', async () => {
    const view = await openPage(browser, server, 'splash.html', { clock: true });
    try {
      await view.page.clock.runFor(5300);
      const message = 'Digest mismatch for <b>ostrane_backend</b> & co\nexpected: <abc>\n\tfound: </div><script>x()</script>';
      await view.fire('loading-error', message);
      const snapshot = () => view.page.evaluate(() => {
        const error = document.getElementById('error');
        const dot = getComputedStyle(document.querySelector('.status-dot'));
        return {
          html: document.body.innerHTML,
          errorText: error.textContent,
          errorRendered: error.innerText,
          errorElements: error.children.length,
          errorDisplay: getComputedStyle(error).display,
          statusDisplay: getComputedStyle(document.getElementById('status')).display,
          dot: [dot.backgroundColor, dot.boxShadow, dot.animationName],
        };
      });
      const shown = await snapshot();
      assert.equal(shown.errorText, message);
      assert.equal(shown.errorRendered, message, 'line breaks and brackets are rendered as written');
      assert.equal(shown.errorElements, 0);
      assert.equal(shown.errorDisplay, 'block');
      assert.equal(shown.statusDisplay, 'none');
      assert.deepEqual(shown.dot, ['rgb(252, 165, 165)', 'rgb(252, 165, 165) 0px 0px 8px 0px', 'none']);

      // Past the first-launch switch and many rotation steps: nothing moves.
      await view.page.clock.runFor(40000);
      assert.deepEqual(await snapshot(), shown);
      await freezeAnimations(view);
      mkdirSync(ARTIFACTS_DIR, { recursive: true });
      await view.page.screenshot({ path: path.join(ARTIFACTS_DIR, 'splash_error.png') });
      await assertClean(view);
    } finally {
      await view.close();
    }
  });

  test('the progress bar: 22 s curve to 95 %, held; empty after an error', async () => {
    const view = await openPage(browser, server, 'splash.html');
    try {
      const barAt = (ms) => view.page.evaluate((t) => {
        const bar = document.getElementById('progressBar');
        for (const a of bar.getAnimations()) { a.pause(); a.currentTime = t; }
        const track = bar.parentElement.getBoundingClientRect().width;
        return bar.getBoundingClientRect().width / track;
      }, ms);
      const timing = await view.page.locator('#progressBar').evaluate((el) => {
        const s = getComputedStyle(el);
        return [s.animationDuration, s.animationTimingFunction, s.animationFillMode, s.animationIterationCount];
      });
      assert.deepEqual(timing, ['22s', 'cubic-bezier(0.4, 0, 0.6, 1)', 'forwards', '1']);
      assert.equal(await barAt(0), 0);
      assert.ok(Math.abs(await barAt(3300) - 0.22) < 0.005, '22 % at 15 % of the time');
      assert.ok(Math.abs(await barAt(13200) - 0.72) < 0.005, '72 % at 60 % of the time');
      assert.ok(Math.abs(await barAt(22000) - 0.95) < 0.005);
      assert.ok(Math.abs(await barAt(600000) - 0.95) < 0.005, 'held at 95 %');

      await barAt(15000);
      await view.fire('loading-error', 'Le serveur n\'a pas pu démarrer dans le temps imparti');
      const afterError = await view.page.evaluate(() => {
        const bar = document.getElementById('progressBar');
        return { width: bar.getBoundingClientRect().width, animations: bar.getAnimations().length };
      });
      assert.deepEqual(afterError, { width: 0, animations: 0 });
    } finally {
      await view.close();
    }
  });

  test('a few sizes of the design', async () => {
    const view = await openPage(browser, server, 'splash.html', { bridge: false });
    try {
      const sizes = await view.page.evaluate(() => {
        // Rounded: an element caught mid-animation measures a hair off (59.99996).
        const box = (s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return { width: Math.round(r.width), height: Math.round(r.height), bottom: Math.round(r.bottom) };
        };
        const css = (s) => getComputedStyle(document.querySelector(s));
        return {
          panel: box('.panel').width,
          panelPadding: css('.panel').padding,
          halo: [box('.halo').width, box('.halo').height],
          track: box('.progress-track').height,
          logo: [css('.logo').fontSize, css('.logo').fontWeight, css('.logo .accent').fontWeight],
          status: [css('#status').fontSize, css('#status').minHeight],
          scanner: box('.progress-scanner').width,
          dot: [css('.status-dot').width, css('.status-dot').animationDuration],
          footerBottom: innerHeight - box('.footer').bottom,
          scrolls: document.documentElement.scrollHeight > innerHeight
            || document.documentElement.scrollWidth > innerWidth,
          fonts: css('body').fontFamily,
        };
      });
      assert.deepEqual(sizes, {
        panel: 440, panelPadding: '40px 44px', halo: [600, 600], track: 2,
        logo: ['44px', '300', '600'], status: ['13px', '18px'], scanner: 60, dot: ['6px', '1.4s'],
        footerBottom: 16, scrolls: false, fonts: '"Segoe UI", Inter, Tahoma, sans-serif',
      });
    } finally {
      await view.close();
    }
  });
});
