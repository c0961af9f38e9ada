// Browser tests of the start page (desktop/shell/index.html) in Debian's
// chromium, driven through playwright-core. No request leaves the browser:
// every URL the page can reach is answered by a route handler, and anything
// else is aborted and reported as a fault.
//
// Environment:
//   QUILLORY_START_PAGE      the page under test (default: the one in the tree)
//   QUILLORY_WEB_ARTIFACTS   where the screenshots go (default: ./artifacts)
//   QUILLORY_CHROMIUM        the browser (default: /usr/bin/chromium)

import assert from 'node:assert/strict';
import {mkdirSync, readFileSync} from 'node:fs';
import {dirname, join, resolve} from 'node:path';
import {after, before, describe, it} from 'node:test';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const PAGE_PATH = process.env.QUILLORY_START_PAGE || resolve(here, '../../desktop/shell/index.html');
const ARTIFACTS = process.env.QUILLORY_WEB_ARTIFACTS || join(here, 'artifacts');
const CHROMIUM = process.env.QUILLORY_CHROMIUM || '/usr/bin/chromium';

// The page's own fallback target, used when the window shell gave it no
// bootstrap object or an empty one.
const APP_URL = 'https://quillory.app/app';
const OTHER_APP_URL = 'https://books.example.test/desk?from=start';

// The start page sits on an origin of its own, as it does in the window,
// where the shell serves it from a local scheme. A page before it gives the
// history something to go back to.
const START_URL = 'http://start.quillory.test/index.html';
const BEFORE_URL = 'http://before.quillory.test/';

const WINDOW_SIZE = {
  width: 1280,
  height: 840
};

// The statement the window shell runs at the start of every top-level
// document, before the page's own scripts.
function bootstrap_script(fields) {
  return `window.__QUILLORY_DESKTOP__ = Object.freeze(${JSON.stringify(fields)});`;
}
const DESKTOP = {
  platform: 'linux',
  version: '0.1.2',
  appUrl: APP_URL
};

const PANEL_TEXT = {
  title: 'Quillory',
  heading: 'Quillory needs a connection to open',
  paragraph: 'Your books are safe in your account. Quillory opens as soon as you\'re back online.',
  button: 'Try again',
};
const BOLT_PATH = 'M13.5 2 5 13.5h6L9.5 22 19 9.5h-6.2L13.5 2Z';

// How long a test waits for what it expects before it calls it a failure.
const PATIENCE_MS = 120_000;

let browser;
let page_html;

before(async () => {
  page_html = readFileSync(PAGE_PATH, 'utf8');
  mkdirSync(ARTIFACTS, {recursive: true});
  // launch() gives every run a fresh temporary profile of its own.
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    timeout: PATIENCE_MS,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
});

// Opens a fresh browser context with the given bootstrap statement (or none)
// and connection state, and routes every request. `hold` may name a target
// whose answer waits until `release()` is called.
async function open_window({
  bootstrap = bootstrap_script(DESKTOP),
  offline = false,
  color_scheme = 'light',
  viewport = WINDOW_SIZE,
  hold = null
} = {}) {
  const context = await browser.newContext({viewport, colorScheme: color_scheme});
  // Only a fault should ever reach this: a machine busy with parallel builds
  // can hold chromium up for many seconds.
  context.setDefaultTimeout(PATIENCE_MS);
  const page = await context.newPage();
  const requests = [];
  const unexpected = [];
  let release;
  const held = new Promise((resolve_held) => (release = resolve_held));

  if (bootstrap !== null) await page.addInitScript({content: bootstrap});
  await page.route('**/*', async (route) => {
    const url = route.request().url();
    requests.push(url);
    if (url === START_URL) {
      return route.fulfill({contentType: 'text/html; charset=utf-8', body: page_html});
    }
    if (url === BEFORE_URL) {
      return route.fulfill({contentType: 'text/html', body: '<title>before</title>'});
    }
    if (url === APP_URL || url === OTHER_APP_URL) {
      if (url === hold) await held;
      return route.fulfill({contentType: 'text/html', body: '<title>app</title>'});
    }
    unexpected.push(url);
    return route.abort();
  });

  await page.goto(BEFORE_URL);
  const history_before = await page.evaluate(() => history.length);
  await context.setOffline(offline);
  return {context, page, requests, unexpected, history_before, release};
}

// The page must have replaced itself with `target`: the window shows the
// target, the history holds one entry past the page before the start page,
// and going back skips the start page.
async function expect_forwarded(window, target) {
  const {page} = window;
  await page.waitForURL(target);
  assert.equal(
      await page.evaluate(() => history.length), window.history_before + 1,
      'forwarding must replace the start page, not add a history entry');
  await page.goBack();
  assert.equal(page.url(), BEFORE_URL, 'going back must not return to the start page');
  assert.deepEqual(window.unexpected, [], 'the page requested nothing else');
}

// `prepare`, when given, runs on the fresh window before the start page loads.
async function open_offline_panel({prepare = null, ...options} = {}) {
  const window = await open_window({offline: true, ...options});
  if (prepare) await prepare(window);
  await window.page.goto(START_URL);
  await window.page.locator('#offline').waitFor({state: 'visible'});
  return window;
}

// Counts the requests for `url`. Tests only ask whether a target was
// requested at all: when chromium moves the window to the target's renderer
// while network emulation is on, the start page's renderer sees its offline
// emulation lifted and fires "online" once more, which loads the target a
// second time. That is the test browser's doing, not the page's.
function requests_to(window, url) { return window.requests.filter((r) => r === url).length; }

async function until(condition, timeout_ms = PATIENCE_MS) {
  const deadline = Date.now() + timeout_ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${condition}`);
    await new Promise((resolve_wait) => setTimeout(resolve_wait, 20));
  }
}

describe('page file', () => {
  // The build swaps the fallback literal for the configured site's app URL,
  // which only works while the page holds it exactly once.
  it('holds the fallback app URL exactly once', () => {
    assert.equal(page_html.split(APP_URL).length - 1, 1);
  });

  it('is ASCII only', () => {
    const bytes = readFileSync(PAGE_PATH);
    const offending = bytes.findIndex((byte) => byte > 0x7f);
    assert.equal(offending, -1, `non-ASCII byte at offset ${offending}`);
  });
});

describe('forwarding target', () => {
  const cases = [
    {name: 'bootstrap with the default app URL', bootstrap: bootstrap_script(DESKTOP), target: APP_URL},
    {
      name: 'bootstrap with another app URL',
      bootstrap: bootstrap_script({...DESKTOP, appUrl: OTHER_APP_URL}),
      target: OTHER_APP_URL
    },
    {name: 'no bootstrap object', bootstrap: null, target: APP_URL},
    {name: 'empty appUrl', bootstrap: bootstrap_script({...DESKTOP, appUrl: ''}), target: APP_URL},
    {name: 'null appUrl', bootstrap: bootstrap_script({...DESKTOP, appUrl: null}), target: APP_URL},
    {
      name: 'appUrl missing',
      bootstrap: bootstrap_script({platform: 'linux', version: '0.1.2'}),
      target: APP_URL
    },
  ];
  for (const c of cases) {
    it(`online at load, ${c.name}: forwards to ${c.target}`, async () => {
      const window = await open_window({bootstrap: c.bootstrap});
      try {
        await window.page.goto(START_URL, {waitUntil: 'commit'});
        await expect_forwarded(window, c.target);
      } finally {
        await window.context.close();
      }
    });
  }

  it('offline, "Try again" uses the bootstrap object\'s appUrl', async () => {
    const window =
        await open_offline_panel({bootstrap: bootstrap_script({...DESKTOP, appUrl: OTHER_APP_URL})});
    try {
      await window.page.click('#retry');
      await expect_forwarded(window, OTHER_APP_URL);
    } finally {
      await window.context.close();
    }
  });
});

describe('online at load', () => {
  // Watches the start page from inside. Any change to a hidden attribute is
  // reported as it happens; and for each script element the parser adds, a
  // task queued before the script runs reports the panel's state once the
  // script has run. The target's answer is held back meanwhile, so the start
  // page stays the window's document.
  const PANEL_PROBE = `
    new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === 'attributes') console.log('probe:unhidden');
        for (const node of record.addedNodes) {
          if (node.nodeName !== 'SCRIPT') continue;
          setTimeout(() => {
            const offline = document.getElementById('offline');
            console.log('probe:' + JSON.stringify({
              hidden: offline.hidden, display: getComputedStyle(offline).display,
            }));
          });
        }
      }
    }).observe(document, {
      subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'],
    });`;

  it('never shows the offline panel while the target loads', async () => {
    const window = await open_window({hold: APP_URL});
    try {
      const probes = [];
      window.page.on('console', (message) => {
        if (message.text().startsWith('probe:')) probes.push(message.text());
      });
      await window.page.addInitScript({content: PANEL_PROBE});
      await window.page.goto(START_URL, {waitUntil: 'commit'});
      await until(() => requests_to(window, APP_URL) > 0 && probes.some((p) => p.startsWith('probe:{')));
      assert.deepEqual(probes, ['probe:{"hidden":true,"display":"none"}']);
      window.release();
      await expect_forwarded(window, APP_URL);
      assert.deepEqual(probes, ['probe:{"hidden":true,"display":"none"}']);
    } finally {
      window.release();
      await window.context.close();
    }
  });
});

describe('offline at load', () => {
  // Records every navigation the start page begins and stops it there: the
  // Navigation API fires "navigate" as soon as a document starts one, and
  // cancelling it keeps the start page in place to be asked what it tried.
  const NAVIGATION_PROBE = `
    window.__navigations = [];
    navigation.addEventListener('navigate', (event) => {
      window.__navigations.push(event.destination.url);
      event.preventDefault();
    });`;

  it('shows the panel with its texts and bolt badge, and stays put', async () => {
    // The page's timers run on a clock that the test moves forward.
    const window = await open_offline_panel({
      prepare: async ({context, page}) => {
        await context.clock.install();
        await page.addInitScript({content: NAVIGATION_PROBE});
      },
    });
    try {
      const {page} = window;
      assert.equal(await page.title(), PANEL_TEXT.title);
      assert.equal((await page.locator('h1').textContent()).trim(), PANEL_TEXT.heading);
      assert.equal((await page.locator('#offline p').textContent()).trim(), PANEL_TEXT.paragraph);
      assert.equal((await page.locator('#retry').textContent()).trim(), PANEL_TEXT.button);
      assert.equal(await page.locator('#retry').getAttribute('type'), 'button');
      assert.equal(await page.locator('.mark').getAttribute('aria-hidden'), 'true');
      assert.equal(await page.locator('.mark svg path').getAttribute('d'), BOLT_PATH);
      assert.ok(await page.locator('.mark svg').isVisible(), 'the bolt badge is shown');

      // Everything the panel shows is inline: no font, image or style sheet.
      assert.deepEqual(window.unexpected, []);

      // Nothing forwards on its own while the connection stays away: a
      // minute of the page's time fires every timer it could have set, and
      // none of them begins a navigation.
      await window.context.clock.runFor(60_000);
      assert.deepEqual(await page.evaluate(() => window.__navigations), []);
      assert.equal(page.url(), START_URL);
      assert.equal(requests_to(window, APP_URL), 0);
    } finally {
      await window.context.close();
    }
  });

  it('"Try again" forwards although the browser is still offline', async () => {
    const window = await open_offline_panel();
    try {
      assert.equal(await window.page.evaluate(() => navigator.onLine), false);
      await window.page.click('#retry');
      await expect_forwarded(window, APP_URL);
    } finally {
      await window.context.close();
    }
  });

  it('the "online" event forwards without a click', async () => {
    const window = await open_offline_panel();
    try {
      assert.equal(requests_to(window, APP_URL), 0);
      await window.context.setOffline(false);
      await expect_forwarded(window, APP_URL);
    } finally {
      await window.context.close();
    }
  });

  for (const size of [WINDOW_SIZE, {width: 720, height: 520}]) {
    it(`centres the panel in a ${size.width}x${size.height} window`, async () => {
      const window = await open_offline_panel({viewport: size});
      try {
        const box = await window.page.locator('#offline').boundingBox();
        const badge = await window.page.locator('.mark').boundingBox();
        const centre = (b) => ({x: b.x + b.width / 2, y: b.y + b.height / 2});
        assert.ok(Math.abs(centre(box).x - size.width / 2) <= 1, `panel x centre ${centre(box).x}`);
        assert.ok(Math.abs(centre(box).y - size.height / 2) <= 1, `panel y centre ${centre(box).y}`);
        assert.ok(Math.abs(centre(badge).x - size.width / 2) <= 1, `badge x centre ${centre(badge).x}`);
      } finally {
        await window.context.close();
      }
    });
  }
});

describe('appearance', () => {
  // Computed colours of the offline panel in each colour scheme. The badge
  // keeps its dark square and light bolt in both.
  const schemes = [
    {
      scheme: 'light',
      colours: {
        background: 'rgb(241, 241, 241)',
        text: 'rgb(28, 28, 28)',
        paragraph: 'rgb(107, 107, 107)',
        button: 'rgb(26, 111, 212)',
        button_text: 'rgb(255, 255, 255)',
        badge: 'rgb(28, 28, 28)',
        bolt: 'rgb(242, 242, 242)',
      },
    },
    {
      scheme: 'dark',
      colours: {
        background: 'rgb(20, 20, 20)',
        text: 'rgb(237, 237, 237)',
        paragraph: 'rgb(154, 154, 154)',
        button: 'rgb(90, 162, 255)',
        button_text: 'rgb(11, 18, 32)',
        badge: 'rgb(28, 28, 28)',
        bolt: 'rgb(242, 242, 242)',
      },
    },
  ];
  for (const {scheme, colours} of schemes) {
    it(`${scheme} colours, with a screenshot of the panel`, async () => {
      const window = await open_offline_panel({color_scheme: scheme});
      try {
        const seen = await window.page.evaluate(() => {
          const style = (selector) => getComputedStyle(document.querySelector(selector));
          return {
            background: style('body').backgroundColor,
            text: style('h1').color,
            paragraph: style('#offline p').color,
            button: style('#retry').backgroundColor,
            button_text: style('#retry').color,
            badge: style('.mark').backgroundColor,
            bolt: style('.mark svg').fill,
          };
        });
        assert.deepEqual(seen, colours);
        await window.page.screenshot({path: join(ARTIFACTS, `start-page-offline-${scheme}.png`)});
      } finally {
        await window.context.close();
      }
    });
  }
});
