// The setup page of a copy that is not installed: the steps and the terms gate,
// the Welcome pictograms and the terms' sections, the options sent to the install
// route, the progress and Finish texts, a failed install with "Try again",
// cancelling, and what the simulated PC got.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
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

// The Welcome page's feature titles and notes, each led by its pictogram.
const WELCOME = {
  features: ['🔊 Sound & screen', '📶 Wi-Fi & Bluetooth', '⏻ Power', '🔒 Only you'],
  notes: [
    '🔄 Voskari is already installed. Setup will update it to the new version — this PC stays linked.',
    '👤 Installs for your Windows account only — no administrator password needed.',
  ],
};

const TERMS_HEADINGS = [
  '1. What this program does',
  '2. Updates',
  '3. Your account and data',
  '4. Use it only on your own PCs',
  '5. No warranty',
  '6. Removing the program',
  '7. Contact',
];

// Promises that the terms must keep, with the section that makes each.
const TERMS_PROMISES = [
  [1, 'It cannot run other programs, read or change your files, see your screen, or record sound or video.'],
  [1, 'Its icon is always shown'],
  [1, 'A shutdown or restart shows a countdown first'],
  [2, 'over a secure connection and verified against their fingerprint'],
  [3, 'Your password is never saved on this PC'],
  [3, 'Wi-Fi passwords typed on the website are passed to this PC once, to join the network, and then deleted'],
  [6, 'Uninstalling also unlinks this PC from your account.'],
  [7, 'support@hollisfen.com'],
];

// How each element's character comes out in its own font: drawn at all (unlike a
// character that no font has) and in colour. Chromium reports a font even for a
// character that it draws as an empty box, so the pixels decide.
function pictograms(page, selector) {
  return page.locator(selector).evaluateAll((els) =>
    els.map((e) => {
      const font = getComputedStyle(e).font;
      const draw = (ch) => {
        const c = document.createElement('canvas');
        c.width = c.height = 48;
        const g = c.getContext('2d');
        g.font = font;
        g.textBaseline = 'top';
        g.fillText(ch, 4, 4);
        return g.getImageData(0, 0, 48, 48).data;
      };
      const px = draw(e.textContent);
      const none = draw('\u{10FFFD}');
      let drawn = false;
      let colour = false;
      for (let i = 0; i < px.length; i += 4) {
        if (px[i] !== none[i] || px[i + 3] !== none[i + 3]) drawn = true;
        const [r, g, b] = [px[i], px[i + 1], px[i + 2]];
        if (px[i + 3] > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 60) colour = true;
      }
      return { pic: e.textContent, drawn, colour };
    }),
  );
}

// Nothing in the page's visible part is wider than its box.
async function assertNoSpill(page, selector) {
  const spills = await page.locator(selector).evaluateAll((els) =>
    els.filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.outerHTML.slice(0, 80)),
  );
  assert.deepEqual(spills, [], `spilling sideways under ${selector}`);
}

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

  test('the Welcome pictograms and the terms, in the window', async () => {
    const { page } = await openSetup();
    await page.route('**/api/setup/info', async (route) => {
      const reply = await (await route.fetch()).json();
      await route.fulfill({ json: { ...reply, installed: true } });
    });
    await page.reload();
    await seeShown(page.locator('#installedNote'), WELCOME.notes[0]);
    const texts = (sel) => page.locator(sel).evaluateAll((els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(await texts('#p0 .feat b'), WELCOME.features);
    assert.deepEqual(await texts('#p0 .note'), WELCOME.notes);
    await page.evaluate(() => document.fonts.ready);
    // The power symbol is no emoji: it is drawn, in whatever colour its font has.
    const firsts = [...WELCOME.features, ...WELCOME.notes].map((t) => [...t][0]);
    assert.deepEqual(
      await pictograms(page, '#p0 .pic'),
      firsts.map((pic) => ({ pic, drawn: true, colour: pic !== '⏻' })),
    );
    await assertNoSpill(page, '#p0, #p0 *');
    const welcome = await page.locator('#p0').evaluate((p) => [p.scrollHeight, p.clientHeight]);
    assert.ok(welcome[0] <= welcome[1], `the Welcome page scrolls ${welcome}`);
    await screenshot(page, 'setup-welcome-installed.png');

    await next(page).click();
    assert.deepEqual(await texts('#terms h2'), TERMS_HEADINGS);
    const sections = await page.locator('#terms').evaluate((box) => {
      const out = [];
      for (const e of box.querySelectorAll('h2, p')) {
        if (e.tagName === 'H2') out.push('');
        else out[out.length - 1] += ' ' + e.textContent.replace(/\s+/g, ' ');
      }
      return out;
    });
    for (const [section, words] of TERMS_PROMISES) {
      assert.ok(sections[section - 1].includes(words), `section ${section} lacks "${words}": ${sections[section - 1]}`);
    }
    const look = await page.locator('#terms').evaluate((box) => {
      const first = box.querySelector('h2').parentElement;
      return { highlighted: first !== box && getComputedStyle(first).backgroundColor !== getComputedStyle(box).backgroundColor, scrolls: box.scrollHeight > box.clientHeight };
    });
    assert.deepEqual(look, { highlighted: true, scrolls: true }, 'section 1 stands out in a scrolling box');
    await assertNoSpill(page, '#p1, #p1 *');
    await screenshot(page, 'setup-terms-top.png');
    await page.locator('#terms').evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await screenshot(page, 'setup-terms-end.png');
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
    // Nothing is going on any more: no "Please wait".
    await seeShown(page.locator('#p3 .lead'), 'Setup stopped before the end. Try again, or go back to change the options.');
    await screenshot(page, 'setup-failed.png');
    await next(page).click();
    await seeText(page.locator('#p4 h1'), 'Voskari is installed');
    assert.equal(await page.locator('#finWarn').isHidden(), true, 'a warning after a whole install');
  });

  test('from a failed install, Back leads to the options, which are kept', async () => {
    const { page } = await openSetup();
    const installs = recordRequests(page, 'setup/install');
    await page.route('**/api/setup/install', (route) => route.fulfill({ json: { ok: false, error: 'Voskari is still running.' } }));
    await next(page).click();
    await page.getByLabel('I have read and I accept the Terms & Conditions').check();
    await next(page).click();
    await page.getByText('Start with Windows').click();
    await next(page).click();
    await seeShown(page.locator('#instHead'), 'Setup could not finish');
    const back = page.getByRole('button', { name: '‹ Back' });
    assert.equal(await back.evaluate((b) => getComputedStyle(b).visibility), 'visible');
    await back.click();
    await seeText(page.locator('#p2 h1'), 'Choose options');
    assert.equal(await page.getByLabel('Start with Windows').isChecked(), false);
    await seeText(next(page), 'Install');
    await page.unroute('**/api/setup/install');
    await next(page).click();
    await seeText(page.locator('#p4 h1'), 'Voskari is installed');
    assert.deepEqual(installs.map((b) => b.startup), [false, false]);
  });

  // The program is in place when only a shortcut could not be made: setup
  // finishes, and says what is missing.
  test('a shortcut that cannot be made is a warning on the finish screen', async () => {
    const { rig, page } = await openSetup();
    // A folder where the Desktop shortcut's file should go: no file can be written there.
    mkdirSync(join(rig.localAppData, 'Desktop', 'Voskari.lnk'), { recursive: true });
    await next(page).click();
    await page.getByLabel('I have read and I accept the Terms & Conditions').check();
    await next(page).click();
    await next(page).click();
    await seeText(page.locator('#p4 h1'), 'Voskari is installed');
    await seeText(page.locator('#finLine'), 'Voskari is ready to use, but one part of setup did not work:');
    await page.locator('#finWarn').waitFor();
    assert.match(await page.locator('#finWarn').textContent(), /^Installed, but the Desktop shortcut failed: .+\. You can make it again by running setup once more\.$/);
    assert.ok(existsSync(join(rig.localAppData, 'Programs', 'Voskari', 'Voskari.exe')), 'the program copied');
    await screenshot(page, 'setup-finish-warning.png');
  });

  test("the options' checkboxes are one size", async () => {
    const { page } = await openSetup();
    await next(page).click();
    await page.getByLabel('I have read and I accept the Terms & Conditions').check();
    await next(page).click();
    const sizes = await page.locator('#p2 input[type=checkbox]').evaluateAll((els) =>
      els.map((e) => {
        const b = e.getBoundingClientRect();
        return `${Math.round(b.width)}×${Math.round(b.height)}`;
      }),
    );
    assert.equal(sizes.length, 3);
    assert.equal(new Set(sizes).size, 1, sizes.join(', '));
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
