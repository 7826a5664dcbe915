// What every page test stands on: the reference website and the Linux agent as
// processes on loopback (each test gets its own pair and scratch folder), Debian's
// Chromium driven by playwright-core, and waiting for conditions instead of sleeping.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, afterEach, before } from 'node:test';
import { fileURLToPath } from 'node:url';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  throw new Error('playwright-core is missing: run scripts/setup (it runs npm ci in tests/ui)');
}

function need(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: run these tests through ctest -L ui`);
  return v;
}

export const AGENT = need('VSK_UI_AGENT');
export const SERVER = need('VSK_UI_SERVER');
export const ARTIFACTS = need('VSK_UI_ARTIFACTS');
export const REPO = fileURLToPath(new URL('../../', import.meta.url));

// The window the agent opens is 1180 by 780.
export const WINDOW = { width: 1180, height: 780 };

// Polls `probe` until it gives something truthy and returns that; a probe that
// throws counts as not yet. Fails with `what` (text, or a function giving it) and
// the last value seen.
export async function until(probe, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what} (last: ${seen})`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Waits until the locator's text (white space folded) is `want`.
export async function seeText(locator, want, timeoutMs) {
  let seen;
  await until(
    async () => (seen = norm(await locator.textContent({ timeout: 1000 }))) === want,
    () => `${locator} to read "${want}" (it reads "${seen}")`,
    timeoutMs,
  );
}

// As seeText, for an element a person must see: text that is in the page but
// hidden (a screen not shown) does not count.
export async function seeShown(locator, want, timeoutMs) {
  await until(
    async () => locator.isVisible(),
    () => `${locator} to be shown`,
    timeoutMs,
  );
  await seeText(locator, want, timeoutMs);
}

export function norm(s) {
  return String(s ?? '').replace(/\s+/g, ' ').trim();
}

// Reads a process's output lines until one matches; the first line decides.
function firstLine(child, pattern, what) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${what} printed nothing in time`)), 15000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const m = pattern.exec(line);
      if (m) resolve(m);
      else reject(new Error(`${what} said first: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`${what} ended with ${code} before saying anything`)));
    child.once('error', (e) => reject(new Error(`${what} did not start: ${e.message}`)));
  });
}

function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const hard = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(hard);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

const running = new Set();
process.on('exit', () => {
  for (const c of running) c.kill('SIGKILL');
});

function start(program, args, env, logFile) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  child.once('exit', () => running.delete(child));
  child.stderr.on('data', (d) => appendFileSync(logFile, d));
  return child;
}

// An environment without the caller's proxies or Voskari settings: the agent and
// the website talk on loopback only, and nothing lands in the real profile.
function cleanEnv(scratch) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (/^(VSK_|https?_proxy$|all_proxy$|no_proxy$|LOCALAPPDATA$)/i.test(k)) continue;
    env[k] = v;
  }
  env.HOME = join(scratch, 'home');
  env.XDG_CONFIG_HOME = join(scratch, 'home', '.config');
  env.NO_PROXY = env.no_proxy = '127.0.0.1,localhost';
  return env;
}

// One reference website and one agent on the simulated PC, in a scratch folder.
// With `setup`, the per-user programs folder is a scratch one that this copy does
// not lie in, so the program runs as its own installer.
export class Rig {
  // `siteFlags` are more of the server's flags (such as --signup).
  static async start({ profile, setup, siteFlags = [] } = {}) {
    const rig = new Rig();
    rig.scratch = mkdtempSync(join(tmpdir(), 'vsk-ui-'));
    mkdirSync(join(rig.scratch, 'home', '.config'), { recursive: true });
    const env = cleanEnv(rig.scratch);
    try {
      rig.site = start(SERVER, ['--dev', '--port', '0', ...siteFlags], env, join(rig.scratch, 'server.err'));
      const [, siteUrl] = await firstLine(rig.site, /^server: (http:\/\/127\.0\.0\.1:\d+)\/$/, 'the server');
      rig.siteUrl = siteUrl;
      rig.simLog = join(rig.scratch, 'sim.log');
      rig.agent = start(
        AGENT,
        [],
        {
          ...env,
          VSK_HEADLESS: '1',
          VSK_CONFIG_DIR: join(rig.scratch, 'config'),
          VSK_SERVER: siteUrl,
          VSK_SIM_LOG: rig.simLog,
          ...(profile ? { VSK_SIM_PC: join(REPO, 'sim', profile) } : {}),
          ...(setup ? { LOCALAPPDATA: join(rig.scratch, 'local') } : {}),
        },
        join(rig.scratch, 'agent.err'),
      );
      const [, base, token] = await firstLine(
        rig.agent,
        setup
          ? /^UI: (http:\/\/127\.0\.0\.1:\d+)\/setup\.html\?t=([0-9a-f]{32})$/
          : /^UI: (http:\/\/127\.0\.0\.1:\d+)\/\?t=([0-9a-f]{32})$/,
        'the agent',
      );
      rig.base = base;
      rig.token = token;
      rig.url = setup ? `${base}/setup.html?t=${token}` : `${base}/?t=${token}`;
      rig.localAppData = join(rig.scratch, 'local');
      return rig;
    } catch (e) {
      await rig.stop();
      throw e;
    }
  }

  async stop() {
    await Promise.all([stopChild(this.agent), stopChild(this.site)]);
    if (this.scratch && !process.env.VSK_UI_KEEP) rmSync(this.scratch, { recursive: true, force: true });
  }

  // Ends the agent as a crash would: the page is left with nobody to answer.
  killAgent() {
    return new Promise((resolve) => {
      this.agent.once('exit', resolve);
      this.agent.kill('SIGKILL');
    });
  }

  // The agent's local API, as the page calls it.
  async local(route, body) {
    const init = { headers: { 'X-Token': this.token } };
    if (body !== undefined) {
      init.method = 'POST';
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const r = await fetch(`${this.base}/api/${route}`, init);
    return r.json();
  }

  // The reference website's control API.
  async control(path, body) {
    const init = body === undefined ? {} : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
    const r = await fetch(`${this.siteUrl}${path}`, init);
    const j = await r.json();
    if (!j.ok) throw new Error(`${path}: ${JSON.stringify(j)}`);
    return j;
  }

  async pairCode(account = 'demo@example.com') {
    return (await this.control('/control/pair', { account })).code;
  }

  // Links the PC without the page and waits until it is connected.
  async linkByCode(name = 'Test PC') {
    const r = await this.local('link', { code: await this.pairCode(), name });
    if (!r.ok) throw new Error(`link: ${JSON.stringify(r)}`);
    await until(async () => (await this.local('state')).conn === 'connected', 'the agent to connect');
  }

  // Links the PC with a code a person read somewhere (the owner's page), as
  // typing it into the agent does; gives the agent's answer.
  linkWithCode(code, name = 'Test PC') {
    return this.local('link', { code, name });
  }

  // What the server wrote to its standard error so far: its start and one
  // line per request.
  siteLog() {
    return readFileSync(join(this.scratch, 'server.err'), 'utf8');
  }

  // What the simulated PC did, oldest first; only events of `kind` when given.
  simEvents(kind) {
    let text = '';
    try {
      text = readFileSync(this.simLog, 'utf8');
    } catch {
      return [];
    }
    const all = text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
    return kind ? all.filter((e) => e.kind === kind) : all;
  }
}

// One browser for a whole test file. What a test opens (rigs and pages) goes into
// `open` and is closed after the test, the latest first; a page that threw fails
// the test.
export function sharedBrowser() {
  const shared = { browser: null, open: [] };
  before(async () => {
    shared.browser = await launchBrowser();
  });
  after(() => shared.browser?.close());
  afterEach(async () => {
    for (const x of shared.open.splice(0).reverse()) {
      if (x.problems) assert.deepEqual(x.problems, [], 'the page threw');
      await (x.context ? x.context().close() : x.stop());
    }
  });
  return shared;
}

// Debian's Chromium; playwright-core's launch gives it a fresh profile folder of
// its own and removes it afterwards. Its home is a scratch folder too, so that
// nothing it keeps per user lands in the real one.
export async function launchBrowser() {
  const home = mkdtempSync(join(tmpdir(), 'vsk-ui-browser-'));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache') },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  browser.on('disconnected', () => rmSync(home, { recursive: true, force: true }));
  return browser;
}

// A fresh browser context (its own storage) with one page on the agent's window.
export async function openPage(browser, rig, { viewport = WINDOW, colorScheme = 'light' } = {}) {
  const context = await browser.newContext({ viewport, colorScheme });
  context.setDefaultTimeout(20000);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.problems = problems;
  if (rig) await page.goto(rig.url);
  return page;
}

// The page's requests to one local API route, with their JSON bodies, in order.
export function recordRequests(page, route) {
  const seen = [];
  page.on('request', (req) => {
    const u = new URL(req.url());
    if (u.pathname === `/api/${route}`) seen.push(req.postDataJSON());
  });
  return seen;
}

// Writes a screenshot into the artefact folder and says where.
export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const path = join(ARTIFACTS, name);
  await page.screenshot({ path });
  console.log(`screenshot: ${path}`);
  return path;
}
