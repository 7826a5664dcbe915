// The views at the window's size (1180 by 780) and below 980 pixels wide, light
// and dark: the column counts, nothing spilling out sideways, a body that does not
// scroll; and screenshots of each into the artefact folder for a person to look at.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { FullPc } from './full_pc.mjs';
import { Rig, WINDOW, sharedBrowser, openPage, screenshot, seeText, until } from './harness.mjs';

const NARROW = { width: 900, height: 700 };

const shared = sharedBrowser();

async function rig() {
  const r = await Rig.start();
  shared.open.push(r);
  return r;
}

async function page(r, options, prepare) {
  const p = await openPage(shared.browser, null, options);
  shared.open.push(p);
  if (prepare) await prepare(p);
  await p.goto(r.url + (options.hash ?? ''));
  return p;
}

// How many columns the visible elements stand in.
function columns(p, selector) {
  return p.evaluate((sel) => {
    const lefts = new Set();
    for (const e of document.querySelectorAll(sel)) {
      const r = e.getBoundingClientRect();
      if (r.width > 0) lefts.add(Math.round(r.left));
    }
    return lefts.size;
  }, selector);
}

// The document itself never scrolls, and nothing in it is wider than its box.
async function assertContained(p, what) {
  const m = await p.evaluate(() => {
    const d = document.scrollingElement;
    const main = document.getElementById('main');
    return {
      page: [d.scrollWidth, d.scrollHeight, innerWidth, innerHeight],
      main: main.offsetParent ? [main.scrollWidth, main.clientWidth] : [0, 0],
    };
  });
  assert.ok(m.page[0] <= m.page[2] && m.page[1] <= m.page[3], `${what}: the page scrolls ${m.page}`);
  assert.ok(m.main[0] <= m.main[1], `${what}: the main area spills sideways ${m.main}`);
}

const SIZES = [
  ['light', WINDOW],
  ['dark', WINDOW],
  ['light', NARROW],
];
const label = (scheme, size) => (size === NARROW ? 'narrow' : scheme);

describe('sign-in view', () => {
  for (const [scheme, size] of SIZES) {
    test(`${scheme}, ${size.width}×${size.height}`, async () => {
      const r = await rig();
      const p = await page(r, { viewport: size, colorScheme: scheme });
      await p.locator('#loginCard').waitFor();
      await seeText(p.locator('#heroLead'), 'Link this PC to your hollisfen.com account. Then open hollisfen.com/voskari on any phone or computer.');
      await p.evaluate(() => document.fonts.ready);
      const card = await p.locator('#loginCard').boundingBox();
      if (size === WINDOW) {
        // The form sits whole in the window beside the hero panel.
        const hero = await p.locator('.hero').boundingBox();
        assert.ok(hero.x + hero.width <= card.x, 'hero and card overlap');
        assert.ok(card.y >= 0 && card.y + card.height <= size.height, 'the form is cut off');
        await assertContained(p, 'sign-in');
      }
      await screenshot(p, `signin-${label(scheme, size)}.png`);
    });
  }
});

describe('app view', () => {
  // A little history, from this PC and from the website, for the Dashboard.
  async function linkedWithActivity() {
    const r = await rig();
    await r.linkByCode('Den PC');
    assert.equal((await r.local('local', { command: 'display.off', params: {}, confirm: false })).ok, true);
    const { devices } = await r.control('/control/devices');
    await r.control('/control/command', { device_id: devices[0].device_id, command: 'url.open', params: { url: 'https://example.com/' } });
    await until(async () => (await r.local('state')).log.length >= 2, 'the website command to be logged');
    return r;
  }

  for (const [scheme, size] of SIZES) {
    test(`Dashboard, ${scheme}, ${size.width}×${size.height}`, async () => {
      const r = await linkedWithActivity();
      const p = await page(r, { viewport: size, colorScheme: scheme });
      await seeText(p.locator('#pillTxt'), 'Connected');
      await until(async () => (await p.locator('#logShort li').count()) >= 2, 'the latest actions');
      await p.getByText('Website', { exact: true }).first().waitFor();
      assert.equal(await columns(p, '#tiles .tile'), size === NARROW ? 2 : 4);
      await assertContained(p, 'Dashboard');
      await screenshot(p, `dashboard-${label(scheme, size)}.png`);
    });
  }

  for (const [scheme, size] of [SIZES[0], SIZES[2]]) {
    test(`Controls of a PC that has everything, ${scheme}, ${size.width}×${size.height}`, async () => {
      const r = await rig();
      await r.linkByCode('Den PC');
      const p = await page(r, { viewport: size, colorScheme: scheme, hash: '#ctl' }, (pg) => new FullPc().routeState(pg));
      await p.getByRole('switch', { name: 'Bluetooth', exact: true }).waitFor();
      await seeText(p.locator('#recLine'), '3 items · 5.0 MB');
      assert.equal(await columns(p, '#s-ctl .cc:not([hidden])'), size === NARROW ? 1 : 2);
      await assertContained(p, 'Controls');
      await screenshot(p, `controls-${label(scheme, size)}.png`);
      await p.unrouteAll({ behavior: 'ignoreErrors' });
    });
  }
});
