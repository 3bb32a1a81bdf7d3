// One small adapter over the three browser engines that the default-browser
// fallback can land in, so a user flow is written once and runs in each:
// Chromium through playwright-core, Firefox ESR through puppeteer-core over
// WebDriver BiDi, WebKitGTK through selenium-webdriver and WebKitWebDriver
// (classic WebDriver) under an Xvfb screen of its own. Every browser is
// Debian's; nothing is downloaded.
//
// Downloads are read where the browser saves them: Chromium's through
// playwright's download event; Firefox's and WebKit's from a folder of their
// own (a profile preference, and HOME for WebKit, which saves there). A file
// counts as arrived once it has the size of the blob that the page handed to
// URL.createObjectURL, which page.mjs's watcher records. Chromium and Firefox
// run that watcher before the page's own scripts; classic WebDriver has no
// such hook, so WebKit gets it right after load, and a script that failed at
// load shows there as a document that never reaches its start state.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { launch as launchChromium } from './chromium.mjs';
import { scratch } from './files.mjs';
import { watch } from './page.mjs';
import { startScreen, waitFor } from './screen.mjs';
import { documentUrl } from './paths.mjs';

export const engines = ['chromium', 'firefox', 'webkit'];

const viewport = { width: 1280, height: 900 };

/** The one line that says why an engine cannot run here. */
function unavailable(engine, cause) {
  const error = new Error(`${engine} cannot run here: ${String(cause?.message ?? cause).split('\n')[0]} (scripts/setup.sh installs it)`);
  error.stack = error.message;
  return error;
}

function onPath(names) {
  for (const name of names) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error(`none of ${names.join(', ')} is on PATH`);
}

/**
 * The next download saved into `folder`: the one file whose size is that of
 * the last blob the page handed out (the browser may show the final name
 * early, empty, and write beside it). Taken out of the folder once read, so
 * the next download of the same name keeps its name.
 */
async function savedDownload(page, folder) {
  const size = await waitFor('an object URL', () => page.evaluate(() => window.__watch.created.at(-1)?.size), 60000);
  const name = await waitFor(`a downloaded file of ${size} bytes`, () => readdirSync(folder).find((entry) => {
    if (entry.startsWith('.') || entry.endsWith('.part')) return false;
    const stat = statSync(join(folder, entry), { throwIfNoEntry: false });
    return stat?.isFile() && stat.size === size;
  }), 60000);
  const path = join(folder, name);
  const bytes = readFileSync(path);
  rmSync(path);
  return { name, bytes };
}

// ---- Chromium: playwright-core -------------------------------------------

/**
 * The adapter's page over a playwright-core page, its downloads through
 * playwright's download event; `close` ends it. Also the WebView2 view's,
 * reached over the DevTools protocol (tests/windows-real/).
 */
export function playwrightPage(page, close) {
  const downloads = [];
  page.on('download', (download) => downloads.push(download));
  let taken = 0;
  return {
    // An expression, not a function: the driver runs it outside the page's policy, which forbids eval.
    evaluate: (fn, ...args) => page.evaluate(`(${fn})(...${JSON.stringify(args)})`),
    setInputFiles: (selector, paths) => page.setInputFiles(selector, paths),
    click: (selector) => page.click(selector),
    fill: (selector, text) => page.fill(selector, text),
    selectOption: (selector, value) => page.selectOption(selector, value),
    press: (key) => page.keyboard.press(key),
    type: (text) => page.keyboard.type(text),
    async download() {
      const download = await waitFor('a download', () => downloads[taken], 60000);
      taken++;
      return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
    },
    close,
  };
}

async function chromiumBrowser({ display }) {
  const browser = await launchChromium({ display });
  return {
    version: `Chromium ${browser.version()}`,
    async open(url) {
      const context = await browser.newContext({ viewport, acceptDownloads: true });
      const page = await context.newPage();
      const handle = playwrightPage(page, () => context.close());
      await page.addInitScript(watch);
      await page.goto(url);
      return handle;
    },
    close: () => browser.close(),
  };
}

// ---- Firefox ESR: puppeteer-core over WebDriver BiDi -----------------------

async function firefoxBrowser({ display }) {
  const { default: puppeteer } = await import('puppeteer-core');
  const folder = scratch('firefox');
  const downloads = join(folder.dir, 'downloads');
  const remove = () => {
    process.off('exit', remove);
    folder.remove();
  };
  process.on('exit', remove);
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || onPath(['firefox-esr', 'firefox']),
    headless: !display,
    ...(display && { env: { ...process.env, DISPLAY: display } }),
    defaultViewport: viewport,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.start_downloads_in_tmp_dir': false,
    },
  }).catch((error) => {
    remove();
    throw error;
  });
  return {
    version: (await browser.version()).replace('firefox/', 'Firefox '),
    async open(url) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.evaluateOnNewDocument(watch);
      await page.goto(url);
      const find = async (selector) => {
        const element = await page.$(selector);
        if (!element) throw new Error(`no element ${selector}`);
        return element;
      };
      const handle = {
        evaluate: (fn, ...args) => page.evaluate(fn, ...args),
        setInputFiles: async (selector, paths) => (await find(selector)).uploadFile(...paths),
        click: (selector) => page.click(selector),
        async fill(selector, text) {
          await page.focus(selector);
          await page.keyboard.down('Control');
          await page.keyboard.press('KeyA');
          await page.keyboard.up('Control');
          await page.keyboard.press('Backspace');
          if (text !== '') await page.keyboard.type(text);
        },
        selectOption: (selector, value) => page.select(selector, value),
        async press(key) {
          const [name, ...held] = key.split('+').reverse();
          for (const modifier of held) await page.keyboard.down(modifier);
          await page.keyboard.press(name);
          for (const modifier of held) await page.keyboard.up(modifier);
        },
        type: (text) => page.keyboard.type(text),
        download: () => savedDownload(handle, downloads),
        close: () => context.close(),
      };
      return handle;
    },
    close: async () => {
      await browser.close();
      remove();
    },
  };
}

// ---- WebKitGTK: selenium-webdriver and WebKitWebDriver under Xvfb ----------

/** A TCP port on the loopback that no one listens on now. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Debian puts the MiniBrowser that WebKitWebDriver drives beside the
// library, under the machine's multiarch folder.
export function miniBrowser() {
  const found = readdirSync('/usr/lib').map((folder) => `/usr/lib/${folder}/webkit2gtk-4.1/MiniBrowser`).find(existsSync);
  if (!found) throw new Error('no /usr/lib/*/webkit2gtk-4.1/MiniBrowser');
  return found;
}

async function webkitBrowser({ display }) {
  const { Builder, By, Key } = await import('selenium-webdriver');
  /** Selenium's name for a key as playwright and puppeteer name it: ArrowDown is ARROW_DOWN. */
  const seleniumKey = (name) => Key[name.replace(/([a-z])([A-Z])/g, '$1_$2').toUpperCase()];
  const binary = miniBrowser();
  const screen = display ? { display, server: null } : await startScreen();
  // WebKit saves downloads into HOME; a folder of our own keeps them apart.
  const homeFolder = scratch('webkit');
  const home = homeFolder.dir;
  const port = await freePort();
  const driverProcess = spawn(onPath(['WebKitWebDriver']), [`--port=${port}`], {
    env: { ...process.env, DISPLAY: screen.display, HOME: home }, stdio: 'ignore',
  });
  // Also when the test process ends early: nothing else would end these.
  const stop = () => {
    process.off('exit', stop);
    driverProcess.kill();
    screen.server?.kill();
    homeFolder.remove();
  };
  process.on('exit', stop);
  let driver;
  try {
    const server = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', () => fetch(`${server}/status`).then((r) => r.ok, () => false), 10000);
    driver = await new Builder().usingServer(server).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    }).build();
    await driver.manage().setTimeouts({ script: 120000 });
    await driver.manage().window().setRect(viewport);
  } catch (error) {
    stop();
    throw error;
  }
  const capabilities = await driver.getCapabilities();
  // One session, a fresh load of the document per flow: the page keeps all its state in memory.
  return {
    version: `WebKitGTK ${capabilities.get('browserVersion')}`,
    pid: driverProcess.pid,
    async open(url) {
      await driver.get(url);
      await driver.executeScript(`(${watch})()`);
      const handle = {
        async evaluate(fn, ...args) {
          const outcome = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
            Promise.resolve().then(() => (${fn})(...arguments[0]))
              .then((value) => done({ value }), (error) => done({ error: String(error?.stack ?? error) }));`, args);
          if ('error' in outcome) throw new Error(outcome.error);
          return outcome.value ?? undefined;
        },
        setInputFiles: async (selector, paths) => driver.findElement(By.css(selector)).sendKeys(paths.join('\n')),
        click: async (selector) => driver.findElement(By.css(selector)).click(),
        // Element Clear fires no input event here, so the field is emptied as a
        // user would; in one call the keys after the chord are lost.
        async fill(selector, text) {
          const field = await driver.findElement(By.css(selector));
          await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
          await field.sendKeys(Key.BACK_SPACE);
          if (text !== '') await field.sendKeys(text);
        },
        selectOption: async (selector, value) => driver.findElement(By.css(`${selector} option[value="${value}"]`)).click(),
        press: async (key) => (await driver.switchTo().activeElement())
          .sendKeys(Key.chord(...key.split('+').map(seleniumKey))),
        type: async (text) => (await driver.switchTo().activeElement()).sendKeys(text),
        download: () => savedDownload(handle, home),
        close: async () => {},
      };
      return handle;
    },
    close: async () => {
      await driver.quit().catch(() => {});
      stop();
    },
  };
}

const starters = { chromium: chromiumBrowser, firefox: firefoxBrowser, webkit: webkitBrowser };

/**
 * Starts one engine. Its `open()` loads the built document afresh (or
 * `open(url)` another page, without waiting for the document's start state)
 * and resolves to a page: evaluate(fn, ...args) runs fn in the page and resolves
 * to its (JSON-like) result; setInputFiles(selector, paths) puts files on
 * the picker; click, fill and selectOption act on a selector as a user
 * would, with playwright's names, so page.mjs's helpers drive it; press(key)
 * presses a key on the focused element ('Tab', 'Shift+Tab', 'Enter'); download()
 * waits for the next download, {name, bytes}; close().
 * With `display`, the browser shows its window on that X screen (WebKit
 * always shows one, on a screen of its own otherwise). WebKit's `pid` is
 * the root of its processes (its WebDriver), for a bench to read.
 * @param {'chromium'|'firefox'|'webkit'} engine
 * @param {{display?: string}} [options]
 */
export async function startBrowser(engine, { display } = {}) {
  let browser;
  try {
    browser = await starters[engine]({ display });
  } catch (error) {
    throw unavailable(engine, error);
  }
  return {
    engine,
    version: browser.version,
    pid: browser.pid,
    async open(url) {
      const page = await browser.open(url ?? documentUrl);
      // The document reaches its start state only when all three scripts ran.
      const started = () => page.evaluate(() => document.getElementById('summary').textContent !== '');
      if (!url) await waitFor('the start state', started, 20000);
      return page;
    },
    close: () => browser.close(),
  };
}
