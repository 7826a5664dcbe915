// The setup page of a copy that is not installed: the steps and the terms gate,
// the options sent to the install route, the progress and Finish texts, a failed
// install with "Try again", cancelling, and what the simulated PC got.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { Rig, openPage, recordRequests, screenshot, seeShown, seeText, sharedBrowser, until } from './harness.mjs';

const shared = sharedBrowser();
const SETUP_WINDOW = { width: 840, height: 600 };

async function openSetup() {
  const rig = await Rig.start({ setup: true });
  shared.open.push(rig);
  const page = await openPage(shared.browser, null, { viewport: SETUP_WINDOW });
  shared.open.push(page);
  await page.goto(rig.url);
  await seeText(page.locator('#ver'), 'Version 1.1.0 · Setup');
  return { rig, page };
}

const next = (page) => page.locator('#next');

describe('setup page', () => {
  test('the steps, the terms gate and the install folder', async () => {
    const { rig, page } = await openSetup();
    assert.equal(await page.title(), 'Voskari Setup');
    await seeText(page.locator('#p0 h1'), 'Welcome to Voskari Setup');
    assert.equal(await page.locator('#back').evaluate((b) => getComputedStyle(b).visibility), 'hidden');
    await screenshot(page, 'setup-welcome.png');

    await next(page).click();
    await seeText(page.locator('#p1 h1'), 'Terms & Conditions');
    assert.equal(await next(page).isDisabled(), true, 'disabled until accepted');
    await page.getByLabel('I have read and I accept the Terms & Conditions').check();
    assert.equal(await next(page).isDisabled(), false);
    await page.getByLabel('I have read and I accept the Terms & Conditions').uncheck();
    assert.equal(await next(page).isDisabled(), true, 'disabled again');
    await page.getByLabel('I have read and I accept the Terms & Conditions').check();
    await screenshot(page, 'setup-terms.png');

    await next(page).click();
    await seeText(page.locator('#p2 h1'), 'Choose options');
    await seeText(next(page), 'Install');
    await seeText(page.locator('#folder'), join(rig.localAppData, 'Programs', 'Voskari'));
    await page.locator('#back').click();
    await seeText(page.locator('#p1 h1'), 'Terms & Conditions');
  });

  test('installing with the chosen options, then Finish without opening', async () => {
    const { rig, page } = await openSetup();
    const installs = recordRequests(page, 'setup/install');
    await next(page).click();
    await page.getByLabel('I have read and I accept the Terms & Conditions').check();
    await next(page).click();
    await page.getByText('Create a Desktop shortcut').click();
    await screenshot(page, 'setup-options.png');
    await next(page).click();
    await seeText(page.locator('#p4 h1'), 'Voskari is installed');
    await seeText(page.locator('#finLine'), 'Open it any time from the Start menu.');
    assert.deepEqual(installs, [{ desktop: false, startMenu: true, startup: true }]);
    await seeText(next(page), 'Finish');
    await screenshot(page, 'setup-finish.png');

    const installed = join(rig.localAppData, 'Programs', 'Voskari', 'Voskari.exe');
    assert.ok(existsSync(installed), 'the program copied');
    const links = rig.simEvents('shortcut').map((e) => e.path);
    assert.deepEqual(links.map((p) => p.split('/').pop()), ['Voskari.lnk', 'Uninstall Voskari.lnk']);
    const names = rig.simEvents('registry').map((e) => `${e.action} ${e.name ?? ''}`);
    assert.ok(names.includes('set DisplayName') && names.includes('set EstimatedSize'), names.join(', '));
    assert.ok(names.includes('set Voskari'), 'the start-up entry');

    await page.getByLabel('Open Voskari now and log in').uncheck();
    await next(page).click();
    await seeText(page.locator('.closing div'), 'All done! You can close this window.');
    assert.equal(rig.simEvents('start').length, 0, 'nothing opened');
  });

  test('no shortcuts at all reads "Setup finished."; opening starts the installed copy', async () => {
    const { rig, page } = await openSetup();
    await next(page).click();
    await page.getByLabel('I have read and I accept the Terms & Conditions').check();
    await next(page).click();
    await page.getByText('Create a Desktop shortcut').click();
    await page.getByText('Add to the Start menu').click();
    await next(page).click();
    await seeText(page.locator('#finLine'), 'Setup finished.');
    await next(page).click();
    await seeText(page.locator('.closing div'), 'Opening Voskari…');
    const started = await until(() => rig.simEvents('start')[0], 'the installed copy to start');
    assert.equal(started.path, join(rig.localAppData, 'Programs', 'Voskari', 'Voskari.exe'));
  });

  test('a failed install offers to try again', async () => {
    const { page } = await openSetup();
    let calls = 0;
    await page.route('**/api/setup/install', (route) => {
      calls += 1;
      if (calls === 1) return route.fulfill({ json: { ok: false, error: 'Voskari is still running.' } });
      return route.continue();
    });
    await next(page).click();
    await page.getByLabel('I have read and I accept the Terms & Conditions').check();
    await next(page).click();
    await next(page).click();
    await seeShown(page.locator('#instHead'), 'Setup could not finish');
    await seeShown(page.locator('#err'), 'Voskari is still running.');
    await seeText(next(page), 'Try again');
    assert.equal(await page.locator('#cancel').evaluate((b) => getComputedStyle(b).visibility), 'visible');
    await screenshot(page, 'setup-failed.png');
    await next(page).click();
    await seeText(page.locator('#p4 h1'), 'Voskari is installed');
  });

  test('cancelling asks first, then closes without installing', async () => {
    const { rig, page } = await openSetup();
    await page.locator('#cancel').click();
    await seeText(page.locator('#dlg h1'), 'Cancel setup?');
    await screenshot(page, 'setup-cancel.png');
    await page.getByRole('button', { name: 'Continue setup' }).click();
    assert.equal(await page.locator('#dlg').isVisible(), false);
    await page.locator('#cancel').click();
    await page.getByRole('button', { name: 'Cancel setup' }).click();
    await seeText(page.locator('.closing div'), 'Setup was cancelled. You can close this window.');
    assert.equal(existsSync(join(rig.localAppData, 'Programs', 'Voskari')), false);
  });
});
