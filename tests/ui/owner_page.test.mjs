// The owner's page at /voskari/ on the real server, with the Linux agent on the
// simulated laptop: signing in, pairing the PC with the code the page shows,
// its controls with the PC's answers, the PC going offline, every screen
// checked with axe-core in light and dark, and no secret left in the page's
// storage, its addresses or the server's log.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { assertAccessible } from './axe.mjs';
import { Rig, norm, openPage, screenshot, seeShown, seeText, sharedBrowser, until } from './harness.mjs';

const SIZES = [
  { name: 'phone', viewport: { width: 390, height: 844 } },
  { name: 'desktop', viewport: { width: 1280, height: 800 } },
];

const OWNER_PASSWORD = 'demo-password';
const WIFI = { ssid: "Tom & Jerry's <5G>", password: 'cheese&"crackers"' };

const shared = sharedBrowser();

// A rig, and a page on its server's owner page whose requests are recorded.
async function ownerPage(viewport, siteFlags) {
  const rig = await Rig.start({ profile: 'laptop.json', siteFlags });
  shared.open.push(rig);
  const page = await openPage(shared.browser, null, { viewport });
  shared.open.push(page);
  page.requested = [];
  page.on('request', (r) => page.requested.push(r.url()));
  await page.goto(`${rig.siteUrl}/voskari/`);
  // Everything the page said at the bottom, in order, so that the pending
  // step before an answer can be seen afterwards.
  await page.evaluate(() => {
    window.said = [];
    const answer = document.getElementById('answer');
    new MutationObserver(() => window.said.push(answer.textContent)).observe(answer, { childList: true, characterData: true, subtree: true });
  });
  return { rig, page };
}

// Accessibility and a screenshot of the screen shown, in light and in dark,
// and nothing wider than the window.
async function checkScreen(page, size, name) {
  const [wide, window] = await page.evaluate(() => [document.documentElement.scrollWidth, innerWidth]);
  assert.ok(wide <= window, `${name} at ${size} size is ${wide} px wide in a ${window} px window`);
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    // Colours change with a short transition: checked once it has ended.
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    await assertAccessible(page, `${name} at ${size} size, ${colorScheme}`);
    await screenshot(page, `owner-${size}-${name}-${colorScheme}.png`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

async function signIn(page, login, password) {
  await page.getByLabel('E-mail or user name').fill(login);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Sign in' }).click();
}

const answer = (page) => page.locator('#answer');

// Waits for the PC's answer to the latest action, and checks that the page
// said it was waiting for the PC first.
async function answered(page, want) {
  await seeShown(answer(page), want, 30000);
  const said = await page.evaluate(() => window.said.splice(0));
  const at = said.lastIndexOf(want);
  assert.ok(
    said.slice(0, at).some((s) => / waiting for Test PC…$/.test(s)),
    `a pending step before "${want}": ${JSON.stringify(said)}`,
  );
}

describe('the owner page', () => {
  for (const { name: size, viewport } of SIZES) {
    test(`at ${size} size: signs in, pairs the PC, controls it and sees it go offline`, async () => {
      const { rig, page } = await ownerPage(viewport);

      await page.getByRole('heading', { name: 'Sign in' }).waitFor();
      await checkScreen(page, size, 'signin');
      await signIn(page, 'demo', 'not-the-password');
      await until(async () => norm(await page.locator('#signin-error').textContent()) !== '', 'the refusal');
      assert.equal(await page.getByLabel('Password', { exact: true }).inputValue(), '', 'the password stays in its field');
      await signIn(page, 'demo', OWNER_PASSWORD);
      await page.getByRole('heading', { name: 'Your PCs' }).waitFor();
      await page.locator('#no-pcs').waitFor();
      await checkScreen(page, size, 'pcs-empty');

      // Pairing: the code is shown large, counting down, and the dialog
      // closes by itself once the PC has linked with it.
      await page.getByRole('button', { name: 'Pair a new PC' }).click();
      const dialog = page.getByRole('dialog', { name: 'Pair a new PC' });
      const code = norm(await dialog.locator('#pair-code').textContent());
      assert.match(code, /^\S{4,}$/);
      assert.match(norm(await dialog.locator('#pair-expiry').textContent()), /^Expires in (10:00|9:5\d)$/);
      await checkScreen(page, size, 'pair');
      const linked = await rig.linkWithCode(code);
      assert.equal(linked.ok, true, JSON.stringify(linked));
      await seeShown(answer(page), 'Test PC is linked.');
      assert.equal(await dialog.isVisible(), false);

      // The card fills in from the PC's status without a reload.
      const card = page.locator('#cards li', { hasText: 'Test PC' });
      await seeText(card.locator('.tag'), 'Online');
      await until(async () => /Volume \d+%/.test(await card.locator('.facts').textContent()), 'the status on the card');
      const facts = norm(await card.locator('.facts').textContent());
      assert.match(facts, /Battery \d+%/);
      assert.match(facts, /Wi-Fi: Home/);
      await checkScreen(page, size, 'pcs');

      // The PC's page offers what the PC can do.
      await card.getByRole('link', { name: 'Test PC' }).click();
      await page.getByRole('heading', { name: 'Test PC', level: 1 }).waitFor();
      const volume = page.getByRole('slider', { name: 'Volume', exact: true });
      await volume.waitFor();
      await page.evaluate(() => window.said.splice(0));
      await volume.fill('40');
      await answered(page, 'Volume set to 40%');
      assert.equal(Math.round(rig.simEvents('volume').at(-1).level * 100), 40, "the PC's level");
      assert.equal(await volume.inputValue(), '40');
      await checkScreen(page, size, 'pc');

      // Joining a network: the password is asked for and sent, never kept.
      await page.getByRole('button', { name: 'Show networks' }).click();
      await page.getByRole('button', { name: `Join ${WIFI.ssid}` }).click();
      const wifiPassword = page.getByLabel(`Password for ${WIFI.ssid}`);
      await wifiPassword.fill(WIFI.password);
      await checkScreen(page, size, 'wifi');
      await page.evaluate(() => window.said.splice(0));
      await page.locator('#networks form').getByRole('button', { name: 'Join' }).click();
      await answered(page, `Connected to ${WIFI.ssid}`);
      assert.equal(await page.locator('#networks input[type=password]').count(), 0, 'the password field is gone');
      assert.equal(rig.simEvents('wifi_connect').length, 1);
      await until(async () => norm(await page.locator('#wifi-now').textContent()).startsWith(`Connected to ${WIFI.ssid}`), 'the new network on the page');

      // A shutdown is confirmed first, planned with its delay, and cancelled.
      await page.getByLabel('Shut down or restart').selectOption('60');
      await page.getByRole('button', { name: 'Shut down', exact: true }).click();
      const confirm = page.locator('#confirm-dialog');
      await seeShown(confirm.locator('#confirm-text'), 'Shut down Test PC in 1 minute? Work not saved on it may be lost.');
      await checkScreen(page, size, 'confirm');
      await page.evaluate(() => window.said.splice(0));
      await confirm.getByRole('button', { name: 'Shut down' }).click();
      await answered(page, 'The PC will shut down in 1 minute');
      assert.equal(rig.simEvents('shutdown_planned').at(-1).delay, 60);
      await until(async () => /^A shutdown is planned/.test(norm(await page.locator('#pending').textContent())), 'the planned shutdown on the page');
      await page.evaluate(() => window.said.splice(0));
      await page.getByRole('button', { name: 'Cancel shutdown' }).click();
      await answered(page, 'Shutdown cancelled');
      assert.equal(rig.simEvents('shutdown_cancelled').length, 1);
      await seeText(page.locator('#pending'), '');

      // The history shows what was sent, from where, and the answers.
      await page.getByRole('button', { name: 'Show history' }).click();
      const newest = page.locator('#history li').first();
      await seeText(newest.locator('strong'), 'Cancel shutdown');
      assert.match(norm(await newest.innerText()), /^Cancel shutdown Shutdown cancelled web from 127\.0\.0\.1, /);
      const wifiLine = page.locator('#history li', { hasText: 'Connect to Wi-Fi' });
      assert.equal(await wifiLine.count(), 1);
      await checkScreen(page, size, 'history');

      // The other screens: keys (one shown once) and update offers.
      await page.getByRole('link', { name: 'API keys' }).click();
      await page.getByLabel('Label', { exact: true }).fill('backup script');
      await page.getByRole('button', { name: 'Create key' }).click();
      await until(async () => /^vsk_[0-9a-f]{48}$/.test(norm(await page.locator('#key-value').textContent())), 'the new key');
      await page.getByRole('button', { name: 'Revoke backup script' }).waitFor();
      await checkScreen(page, size, 'keys');
      await page.getByRole('button', { name: 'Revoke backup script' }).click();
      await page.locator('#confirm-dialog').getByRole('button', { name: 'Revoke' }).click();
      await seeShown(answer(page), 'backup script is revoked.');
      await page.locator('#no-keys').waitFor();

      // An update: the file goes up first, then the offer to the chosen PC.
      await page.getByRole('link', { name: 'Updates' }).click();
      await page.getByRole('checkbox', { name: /^Test PC/ }).check();
      assert.equal(await page.locator('#key-value').textContent(), '', 'the key is shown only once');
      await page.getByLabel('Voskari program (.exe)').setInputFiles({ name: 'Voskari-1.2.0.exe', mimeType: 'application/octet-stream', buffer: Buffer.from('MZ not really a program') });
      await page.getByLabel('Version').fill('1.2.0');
      await page.getByRole('button', { name: 'Offer update' }).click();
      await seeShown(page.locator('#update-result'), 'Version 1.2.0 is offered to 1 PC.');
      const offered = await page.evaluate(() => fetch('/api/owner/devices').then((r) => r.json()));
      assert.equal(offered.devices[0].update?.version, '1.2.0');
      await checkScreen(page, size, 'updates');

      // Offline: once the agent is gone and 15 s have passed, the card says
      // so, and the PC's page sends nothing.
      await rig.killAgent();
      await page.getByRole('link', { name: 'PCs', exact: true }).click();
      await until(async () => /^Offline, last seen \d+ s ago$/.test(norm(await card.locator('.tag').textContent())), 'the PC shown offline', 40000);
      await checkScreen(page, size, 'pcs-offline');
      await card.getByRole('link', { name: 'Test PC' }).click();
      await page.getByRole('button', { name: 'Lock', exact: true }).click();
      await until(async () => /^Test PC is offline \(last seen \d+ s ago\): nothing was sent\.$/.test(norm(await answer(page).textContent())), 'the offline sentence');
      const sent = await page.evaluate(async () => {
        const id = location.hash.split('/').pop();
        const r = await fetch(`/api/owner/devices/${id}/history`).then((res) => res.json());
        return r.commands.map((c) => c.command);
      });
      assert.ok(sent.length > 0 && !sent.includes('power.lock'), `queued: ${sent}`);

      // The website's side of the PC changes while it is away.
      await page.getByLabel('Name', { exact: true }).fill('Office PC');
      await page.getByRole('button', { name: 'Rename' }).click();
      await seeShown(answer(page), 'Renamed to Office PC.');
      await seeText(page.getByRole('heading', { level: 1 }), 'Office PC');
      const fast = page.getByRole('switch', { name: /^Fast mode/ });
      await fast.click();
      await seeShown(answer(page), 'Fast mode is on.');
      assert.equal(await fast.getAttribute('aria-checked'), 'true');
      await page.getByRole('button', { name: 'Unlink this PC' }).click();
      await seeShown(page.locator('#confirm-text'), 'Unlink Office PC? It stops taking commands until it is paired again.');
      await page.locator('#confirm-dialog').getByRole('button', { name: 'Unlink' }).click();
      await seeShown(answer(page), 'Office PC is unlinked.');
      await page.locator('#no-pcs').waitFor();
      const left = await page.evaluate(() => fetch('/api/owner/devices').then((r) => r.json()));
      assert.deepEqual(left.devices, [], 'unlinked on the website');

      // No secret in the page's storage, its addresses, or the server's log.
      const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
      const log = rig.siteLog();
      assert.match(log, /\/api\/owner\/login/, 'the server logs its requests');
      const places = { stored, urls: [page.url(), ...page.requested].join('\n'), log };
      for (const secret of [OWNER_PASSWORD, WIFI.password]) {
        for (const form of [secret, encodeURIComponent(secret), JSON.stringify(secret).slice(1, -1)]) {
          for (const [where, text] of Object.entries(places)) assert.ok(!text.includes(form), `${form} in ${where}`);
        }
      }

      await page.getByRole('button', { name: 'Sign out' }).click();
      await page.getByRole('heading', { name: 'Sign in' }).waitFor();
      assert.equal(await page.locator('#cards li').count(), 0, 'nothing of the account is left on the page');
    });
  }

  test('is usable from the keyboard, with the focus shown', async () => {
    const { page } = await ownerPage(SIZES[0].viewport);
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    const outline = () => page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    await page.keyboard.type('demo');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password');
    await page.keyboard.type(OWNER_PASSWORD);
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Your PCs' }).waitFor();
    // Through the header to the pairing button, each stop visibly focused.
    let found = false;
    for (let i = 0; i < 10 && !found; i++) {
      await page.keyboard.press('Tab');
      assert.notEqual(await outline(), 'none', `no focus ring on ${await page.evaluate(() => document.activeElement.outerHTML.slice(0, 80))}`);
      found = (await page.evaluate(() => document.activeElement.id)) === 'pair';
    }
    assert.ok(found, 'the pairing button is reached with Tab');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Pair a new PC' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await until(async () => !(await dialog.isVisible()), 'the dialog to close with Escape');
  });

  test('offers sign-up only when the server allows it', async () => {
    for (const [flags, open] of [[[], false], [['--signup'], true]]) {
      const { page } = await ownerPage(SIZES[0].viewport, flags);
      await page.getByRole('heading', { name: 'Sign in' }).waitFor();
      const offer = page.getByRole('button', { name: 'Create one' });
      assert.equal(await offer.isVisible(), open, `with ${flags}`);
      if (!open) continue;
      await offer.click();
      await page.getByRole('heading', { name: 'Create an account' }).waitFor();
      await checkScreen(page, 'phone', 'signup');
      await page.getByLabel('Your name (optional)').fill('Ann Example');
      await page.getByLabel('E-mail', { exact: true }).fill('ann@example.com');
      await page.getByLabel('Password (at least 8 characters)').fill('ann-password-1');
      await page.getByRole('button', { name: 'Create account' }).click();
      await page.getByRole('heading', { name: 'Your PCs' }).waitFor();
      await seeText(page.locator('#who'), 'Ann Example');
      assert.equal(await page.locator('#signup-password').inputValue(), '', 'the password stays in its field');
    }
  });

  test('says how long to wait when sign-in is rate limited', async () => {
    const { page } = await ownerPage(SIZES[0].viewport);
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    const error = page.locator('#signin-error');
    await until(async () => {
      await signIn(page, 'demo', 'wrong-password');
      await until(async () => norm(await error.textContent()) !== '', 'a refusal');
      return /^Too many wrong attempts\. Try again in \d+ seconds\.$/.test(norm(await error.textContent()));
    }, 'the rate-limit sentence');
    // A right password is refused too while the limit holds.
    await signIn(page, 'demo', OWNER_PASSWORD);
    await until(async () => /^Too many wrong attempts/.test(norm(await error.textContent())), 'the limit to hold');
    assert.equal(await page.getByRole('heading', { name: 'Your PCs' }).isVisible(), false);
  });
});
