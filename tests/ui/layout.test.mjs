// The views at the window's size (1180 by 780) and below 980 pixels wide, light
// and dark: the column counts, nothing spilling out sideways, a body that does not
// scroll; on phones (360 and 390 wide) every section readable, with no part laid
// over another; and screenshots of each into the artefact folder for a person to
// look at.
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

// On a phone the page reads from top to bottom: texts get the width they need
// instead of one word a line, and nothing lies over anything else.
describe('phone', () => {
  const PHONES = [
    { width: 390, height: 844 },
    { width: 360, height: 740 },
  ];
  // The narrowest a column of words may get before it reads one word a line.
  const READABLE = 150;

  // The boxes of `selector`'s parts that overlap, and the widths of `texts`.
  function parts(p, selector, texts) {
    return p.evaluate(
      ([sel, txt, min]) => {
        const out = { overlaps: [], narrow: [] };
        for (const row of document.querySelectorAll(sel)) {
          const kids = [...row.children].filter((k) => k.getBoundingClientRect().width > 0);
          for (let i = 0; i < kids.length; i++) {
            for (let j = i + 1; j < kids.length; j++) {
              const a = kids[i].getBoundingClientRect();
              const b = kids[j].getBoundingClientRect();
              if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) {
                out.overlaps.push(`${kids[i].className || kids[i].tagName} / ${kids[j].className || kids[j].tagName}`);
              }
            }
          }
          for (const t of row.querySelectorAll(txt)) {
            const w = t.getBoundingClientRect().width;
            if (w > 0 && w < min) out.narrow.push(`${t.textContent.slice(0, 30)}: ${Math.round(w)}`);
          }
        }
        return out;
      },
      [selector, texts, READABLE],
    );
  }

  for (const size of PHONES) {
    test(`sign-in at ${size.width}×${size.height}`, async () => {
      const r = await rig();
      const p = await page(r, { viewport: size, colorScheme: 'light' });
      await p.locator('#loginCard').waitFor();
      const card = await p.locator('#loginCard').boundingBox();
      assert.ok(card.x >= 0 && card.x + card.width <= size.width, `the form is cut off: ${JSON.stringify(card)}`);
      const field = await p.locator('#login').boundingBox();
      assert.ok(field.width >= 250, `the login field is ${field.width} wide`);
      const d = await p.evaluate(() => [document.scrollingElement.scrollWidth, innerWidth]);
      assert.ok(d[0] <= d[1], `the page scrolls sideways ${d}`);
      await screenshot(p, `signin-phone-${size.width}.png`);
    });

    test(`every section at ${size.width}×${size.height}`, async () => {
      const r = await rig();
      await r.linkByCode('Den PC');
      assert.equal((await r.local('local', { command: 'display.off', params: {}, confirm: false })).ok, true);
      const p = await page(r, { viewport: size, colorScheme: 'light' }, (pg) => new FullPc().routeState(pg));
      await seeText(p.locator('#pillTxt'), 'Connected');
      await until(async () => (await p.locator('#logShort li:not(.empty)').count()) >= 2, 'the latest actions');

      // The banner's words beside its icon, the switch on a line of its own.
      const banner = await parts(p, '#banner', '.bt');
      assert.deepEqual(banner, { overlaps: [], narrow: [] }, 'the status banner');
      const bt = await p.locator('#banT').boundingBox();
      const rc = await p.locator('#banner .rc').boundingBox();
      assert.ok(rc.y >= bt.y + bt.height - 1, '"Remote control" lies over the banner text');
      assert.deepEqual(await parts(p, '#logShort li', '.m'), { overlaps: [], narrow: [] }, 'the latest actions');
      await assertContained(p, `Dashboard at ${size.width}`);
      // The five sections in one row of their own, under the name and the status.
      const bar = await p.evaluate(() => {
        const tops = [...document.querySelectorAll('nav .tab')].map((t) => Math.round(t.getBoundingClientRect().top));
        const status = document.getElementById('pill').getBoundingClientRect();
        return { rows: new Set(tops).size, below: Math.min(...tops) >= status.bottom };
      });
      assert.deepEqual(bar, { rows: 1, below: true }, 'the sections\' bar');
      await screenshot(p, `dashboard-phone-${size.width}.png`);

      const sections = [
        // Rows whose title stands alone ("Media", "Output") may be as narrow as it.
        ['Controls', '#s-ctl .ctl', '.t:has(span)'],
        ['Activity', '#logAll li', '.m'],
        ['Settings', '#setList .set', '.t'],
        ['Account', '#accList li, #s-acc .set', 'b, .t'],
      ];
      for (const [name, rows, texts] of sections) {
        await p.locator('nav').getByRole('button', { name, exact: true }).click();
        await p.locator(rows).first().waitFor();
        assert.deepEqual(await parts(p, rows, texts), { overlaps: [], narrow: [] }, name);
        await assertContained(p, `${name} at ${size.width}`);
        await screenshot(p, `${name.toLowerCase()}-phone-${size.width}.png`);
      }
      await p.unrouteAll({ behavior: 'ignoreErrors' });
    });
  }
});
