// axe-core on every screen a person meets, light and dark, on a desktop and on a
// phone: sign-in with its two ways in, the approval card, each section of the app
// with its dialogs, and each step of setup with its failure and its question.
// No violation of impact serious or critical; a screenshot of each screen.
// Then the parts axe cannot see: what the keyboard does in a dialog, and the
// words that stand beside the colours.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { assertAccessible } from './axe.mjs';
import { FullPc } from './full_pc.mjs';
import { Rig, openPage, screenshot, seeText, sharedBrowser, until } from './harness.mjs';

const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };
const VIEWS = [
  ['light', DESKTOP],
  ['dark', DESKTOP],
  ['light', PHONE],
  ['dark', PHONE],
];

const shared = sharedBrowser();

async function rig(options) {
  const r = await Rig.start(options);
  shared.open.push(r);
  return r;
}

async function page(viewport, colorScheme) {
  const p = await openPage(shared.browser, null, { viewport, colorScheme });
  shared.open.push(p);
  return p;
}

// Checks the screen and keeps a picture of it.
function checker(p, scheme, viewport) {
  const where = `${scheme}-${viewport.width}`;
  return async (screen) => {
    // Transitions and entry animations end before the colours are measured.
    await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
    await assertAccessible(p, `${screen} (${where})`);
    await screenshot(p, `a11y-${screen}-${where}.png`);
  };
}

for (const [scheme, viewport] of VIEWS) {
  describe(`${scheme}, ${viewport.width}×${viewport.height}`, () => {
    test('sign-in, approval, every section of the app and its dialogs', async () => {
      const r = await rig();
      const p = await page(viewport, scheme);
      await new FullPc().routeState(p);
      await p.goto(r.url);
      const check = checker(p, scheme, viewport);
      const card = p.locator('#loginCard');
      await card.getByRole('heading', { name: 'Log in' }).waitFor();
      await check('signin');
      await card.getByLabel('E-mail, username or mobile').fill('demo');
      await card.getByLabel('Password', { exact: true }).fill('not-the-password');
      await card.getByRole('button', { name: 'Log in' }).click();
      await card.locator('#loginErr').waitFor();
      await check('signin-error');
      await p.getByRole('button', { name: 'Pairing code' }).click();
      await check('signin-code');
      await p.getByRole('button', { name: 'E-mail & password' }).click();
      await card.getByLabel('Password', { exact: true }).fill('demo-password');
      await card.getByRole('button', { name: 'Log in' }).click();
      const approval = p.locator('#approveCard');
      await approval.getByRole('heading', { name: 'Link this PC?' }).waitFor();
      await check('approve');
      await approval.getByLabel('This is my PC, or I am allowed to manage it.').check();
      await approval.getByRole('button', { name: 'Link this PC' }).click();
      await seeText(p.locator('#pillTxt'), 'Connected');
      await until(async () => (await p.locator('#logShort li:not(.empty)').count()) > 0, 'the link in the log');
      await check('dashboard');

      const section = (name) => p.locator('nav').getByRole('button', { name, exact: true }).click();
      await section('Controls');
      await p.getByRole('switch', { name: 'Bluetooth', exact: true }).waitFor();
      await check('controls');
      await p.locator('#s-ctl').getByRole('button', { name: 'Restart', exact: true }).click();
      await p.locator('#dlg').getByRole('heading', { name: 'Restart this PC?' }).waitFor();
      await check('dialog-restart');
      await p.keyboard.press('Escape');
      await p.getByRole('button', { name: 'Show networks' }).click();
      await p.locator('#nets li').filter({ hasText: 'Neighbour' }).getByRole('button', { name: 'Connect' }).click();
      await p.locator('#wform').getByLabel('Wi-Fi password').waitFor();
      await check('dialog-wifi');
      await p.keyboard.press('Escape');
      await section('Activity');
      await check('activity');
      await section('Settings');
      await check('settings');
      await section('Account');
      await check('account');
      await p.getByRole('button', { name: 'Log out & unlink', exact: true }).click();
      await p.locator('#dlg').getByRole('heading', { name: 'Log out and unlink this PC?' }).waitFor();
      await check('dialog-unlink');
      await p.unrouteAll({ behavior: 'ignoreErrors' });
    });

    test('every step of setup, its failure and its question', async () => {
      const r = await rig({ setup: true });
      const p = await page(viewport, scheme);
      let fail = true;
      await p.route('**/api/setup/install', (route) =>
        fail ? route.fulfill({ json: { ok: false, error: 'Voskari is still running.' } }) : route.continue(),
      );
      await p.goto(r.url);
      const check = checker(p, scheme, viewport);
      const next = p.locator('#next');
      await seeText(p.locator('#ver'), 'Version 1.1.0 · Setup');
      await check('setup-welcome');
      await next.click();
      await p.getByLabel('I have read and I accept the Terms & Conditions').check();
      await check('setup-terms');
      await next.click();
      await check('setup-options');
      await next.click();
      await seeText(p.locator('#instHead'), 'Setup could not finish');
      await check('setup-failed');
      await p.locator('#cancel').click();
      await p.getByRole('button', { name: 'Continue setup' }).waitFor();
      await check('setup-cancel');
      await p.getByRole('button', { name: 'Continue setup' }).click();
      fail = false;
      await next.click();
      await seeText(p.locator('#p4 h1'), 'Voskari is installed');
      await check('setup-finish');
    });
  });
}

describe('keyboard and words', () => {
  test('a dialog keeps the focus inside and gives it back on closing', async () => {
    const r = await rig();
    await r.linkByCode('Den PC');
    const p = await page(DESKTOP, 'light');
    await p.goto(`${r.url}#acc`);
    const opener = p.getByRole('button', { name: 'Log out & unlink', exact: true });
    await opener.click();
    const dlg = p.locator('#dlg');
    await dlg.getByRole('dialog', { name: 'Log out and unlink this PC?' }).waitFor();
    const focused = () => p.evaluate(() => document.activeElement.id);
    assert.equal(await focused(), 'dlgNo');
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await p.keyboard.press('Tab');
      seen.push(await focused());
    }
    assert.deepEqual(seen, ['dlgYes', 'dlgNo', 'dlgYes', 'dlgNo'], 'Tab went out of the dialog');
    await p.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'dlgYes', 'Shift+Tab from the first goes to the last');
    await p.keyboard.press('Escape');
    await dlg.waitFor({ state: 'hidden' });
    assert.equal(await focused(), 'unlinkBtn', 'the focus went back to what opened the dialog');
    assert.equal((await r.local('state')).linked, true);
  });

  test('the current section and the status are said in words, at every width', async () => {
    const r = await rig();
    await r.linkByCode('Den PC');
    for (const viewport of [DESKTOP, { width: 900, height: 700 }, PHONE, { width: 360, height: 740 }]) {
      const p = await page(viewport, 'light');
      await p.goto(r.url);
      await seeText(p.locator('#pillTxt'), 'Connected');
      const word = await p.locator('#pillTxt').evaluate((e) => {
        const b = e.getBoundingClientRect();
        return { width: b.width > 20, size: parseFloat(getComputedStyle(e).fontSize) >= 11 };
      });
      assert.deepEqual(word, { width: true, size: true }, `the status is a dot without its word at ${viewport.width}`);
      await p.locator('nav').getByRole('button', { name: 'Activity', exact: true }).click();
      const current = await p.locator('nav [aria-current="page"]').evaluateAll((els) => els.map((e) => e.dataset.tab));
      assert.deepEqual(current, ['act'], `the current section at ${viewport.width}`);
      const mark = await p.locator('nav [aria-current="page"]').evaluate((e) => getComputedStyle(e, '::before').content);
      assert.notEqual(mark, 'none', 'the current section has a mark besides its colour');
    }
  });

  test('errors and notices are announced', async () => {
    const r = await rig();
    const p = await page(DESKTOP, 'light');
    await p.goto(r.url);
    const live = await p.evaluate(() =>
      ['loginErr', 'apErr', 'toasts', 'gone', 'signedOut'].map((id) => {
        const e = document.getElementById(id);
        return [id, e.getAttribute('role'), e.getAttribute('aria-live')];
      }),
    );
    assert.deepEqual(live, [
      ['loginErr', 'alert', null],
      ['apErr', 'alert', null],
      ['toasts', 'status', 'polite'],
      ['gone', 'alert', null],
      ['signedOut', 'status', null],
    ]);
  });
});
