// The app view around the controls: pausing remote control, the settings
// switches and the PC name, the theme that outlives a reload, texts from the
// website shown as text, and toasts that pile up.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Rig, sharedBrowser, norm, openPage, recordRequests, screenshot, seeText, until } from './harness.mjs';

const shared = sharedBrowser();

async function rig({ linked = true } = {}) {
  const r = await Rig.start();
  shared.open.push(r);
  if (linked) await r.linkByCode('Den PC');
  return r;
}

async function page(r, options) {
  const p = await openPage(shared.browser, r, options);
  shared.open.push(p);
  return p;
}

async function appPage(r, options) {
  const p = await page(r, options);
  await seeText(p.locator('#pillTxt'), 'Connected');
  return p;
}

describe('remote control', () => {
  test('paused from the banner switch shows Paused until it is turned back on', async () => {
    const r = await rig();
    const p = await appPage(r);
    const banner = p.locator('#banner');
    await seeText(banner.locator('#banT'), 'Ready — control this PC from the website');
    await seeText(banner.locator('#banS'), 'Open hollisfen.com/voskari on your phone or another computer.');
    const sent = recordRequests(p, 'settings');

    await banner.getByRole('switch', { name: 'Remote control' }).click();
    await seeText(p.locator('#pillTxt'), 'Paused');
    await seeText(banner.locator('#banT'), 'Remote control is paused');
    await seeText(banner.locator('#banS'), 'Actions from the website are refused until you turn this back on.');
    assert.match(await p.locator('#pill').getAttribute('class'), /\bc-warn\b/);
    assert.match(await banner.getAttribute('class'), /\bc-warn\b/);
    assert.equal(await banner.getByRole('switch').getAttribute('aria-checked'), 'false');
    assert.deepEqual(sent, [{ allowRemote: false }]);
    assert.equal((await r.local('state')).settings.allowRemote, false);

    await banner.getByRole('switch', { name: 'Remote control' }).click();
    await seeText(p.locator('#pillTxt'), 'Connected');
    await seeText(banner.locator('#banT'), 'Ready — control this PC from the website');
    assert.deepEqual(sent, [{ allowRemote: false }, { allowRemote: true }]);
  });

  test('paused elsewhere (tray, another window) shows on the page by itself', async () => {
    const r = await rig();
    const p = await appPage(r);
    assert.equal((await r.local('settings', { allowRemote: false })).ok, true);
    await seeText(p.locator('#pillTxt'), 'Paused');
    await seeText(p.locator('#banT'), 'Remote control is paused');
    await p.getByRole('button', { name: 'Settings', exact: true }).click();
    assert.equal(
      await p.getByRole('switch', { name: 'Allow control from the website' }).getAttribute('aria-checked'),
      'false',
    );
  });
});

test('"Open website dashboard" opens the website through the agent', async () => {
  const r = await rig();
  const p = await appPage(r);
  await p.getByRole('button', { name: 'Open website dashboard' }).click();
  await until(() => r.simEvents('opened').length === 1, 'the website to open');
  assert.equal(r.simEvents('opened')[0].target, 'https://hollisfen.com/voskari/');
});

describe('settings', () => {
  const SETTINGS = [
    ['allowRemote', 'Allow control from the website', 'Turn off to pause. Actions sent from the website are then refused.'],
    ['confirmPower', 'Ask me before power actions', 'Sleep, hibernate, restart and shut down from the website need a “Yes” on this PC (no answer in 60 seconds = No).'],
    ['notify', 'Show a notification for every website action', 'A small message near the clock each time the website changes something.'],
    ['startup', 'Start with Windows', 'Runs quietly near the clock so you can reach this PC after it restarts.'],
    ['autoUpdate', 'Install updates automatically', 'New versions published on hollisfen.com are downloaded, checked and installed by themselves. This PC stays linked.'],
  ];

  test('each switch sends the opposite of what it shows and follows the answer', async () => {
    const r = await rig();
    const p = await appPage(r);
    await p.getByRole('button', { name: 'Settings', exact: true }).click();
    const sent = recordRequests(p, 'settings');
    for (const [key, title, explanation] of SETTINGS) {
      const row = p.locator('#setList .set').filter({ has: p.locator('b', { hasText: title }) });
      await seeText(row.locator('.t > span'), explanation);
      const sw = row.getByRole('switch', { name: title });
      const was = (await r.local('state')).settings[key];
      await until(async () => (await sw.getAttribute('aria-checked')) === String(was), `${title} to show ${was}`);
      await sw.click();
      await until(async () => (await sw.getAttribute('aria-checked')) === String(!was), `${title} to flip`);
      assert.deepEqual(sent.at(-1), { [key]: !was }, title);
      assert.equal((await r.local('state')).settings[key], !was, `${key} stored`);
    }
    assert.equal(sent.length, SETTINGS.length);
  });

  test('Save sends the trimmed PC name; an empty field sends nothing', async () => {
    const r = await rig();
    const p = await appPage(r);
    await p.getByRole('button', { name: 'Settings', exact: true }).click();
    const sent = recordRequests(p, 'settings');
    const field = p.locator('#pcName');
    await field.fill('   ');
    await p.locator('#setList').getByRole('button', { name: 'Save' }).click();
    await field.fill('  Attic PC ');
    await p.locator('#setList').getByRole('button', { name: 'Save' }).click();
    await p.locator('#toasts').getByText('PC name saved').waitFor();
    assert.deepEqual(sent, [{ deviceName: 'Attic PC' }]);
    await seeText(p.locator('#navDev'), 'Attic PC');
    assert.equal((await r.local('state')).deviceName, 'Attic PC');
  });
});

describe('theme', () => {
  const BG = { light: 'rgb(246, 243, 236)', dark: 'rgb(20, 18, 16)' };
  for (const [system, chosen] of [['light', 'dark'], ['dark', 'light']]) {
    test(`a ${chosen} theme chosen on a ${system} system survives a reload`, async () => {
      const r = await rig();
      const p = await appPage(r, { colorScheme: system });
      const bg = () => p.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(await bg(), BG[system], 'follows the system at first');
      assert.equal(await p.evaluate(() => localStorage.getItem('theme')), null);

      await p.getByRole('button', { name: 'Dark / light' }).click();
      assert.equal(await p.evaluate(() => document.documentElement.dataset.theme), chosen);
      assert.equal(await p.evaluate(() => localStorage.getItem('theme')), chosen);
      await until(async () => (await bg()) === BG[chosen], `the ${chosen} palette`);

      await p.reload();
      // Set by the head script, before the first state arrives.
      await p.waitForFunction((t) => document.documentElement.dataset.theme === t, chosen);
      await seeText(p.locator('#pillTxt'), 'Connected');
      assert.equal(await bg(), BG[chosen]);
    });
  }
});

describe('texts from the website', () => {
  const EVIL = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=1</script>Eve';

  test('show as text in the approval card, the navigation and the Account section', async () => {
    const r = await rig({ linked: false });
    await r.control('/control/account', { account: 'demo@example.com', name: EVIL });
    const p = await page(r);
    await p.locator('#loginCard').getByLabel('E-mail, username or mobile').fill('demo');
    await p.locator('#loginCard').getByLabel('Password', { exact: true }).fill('demo-password');
    await p.locator('#loginCard').getByRole('button', { name: 'Log in' }).click();

    const card = p.locator('#approveCard');
    await seeText(card.locator('#apName'), EVIL);
    await seeText(card.locator('#apAv'), '<S');
    assert.equal(await card.locator('img, script').count(), 0);

    const pcName = '<b>Den</b> & "PC"';
    await card.getByLabel('Name for this PC').fill(pcName);
    await card.getByLabel('This is my PC, or I am allowed to manage it.').check();
    await card.getByRole('button', { name: 'Link this PC' }).click();
    await seeText(p.locator('#navDev'), pcName);
    await p.getByRole('button', { name: 'Account', exact: true }).click();
    await seeText(p.locator('#accName'), EVIL);
    await seeText(p.locator('#accAv'), '<S');
    await seeText(p.locator('#accList li').filter({ hasText: 'PC name' }).locator('b'), pcName);

    // Text only: no element was made from either name.
    assert.equal(await p.locator('#apName *, #apAv *, #navDev *, #accName *, #accAv *, #accList b *').count(), 0);
    assert.equal(await p.evaluate(() => window.__pwned), undefined, 'the name ran as script');
  });
});

describe('account', () => {
  test('Log out & unlink asks first, then the page returns to the login card', async () => {
    const r = await rig();
    const p = await appPage(r);
    await p.getByRole('button', { name: 'Account', exact: true }).click();
    await p.getByRole('button', { name: 'Log out & unlink', exact: true }).click();
    const dlg = p.locator('#dlg');
    await seeText(dlg.getByRole('heading'), 'Log out and unlink this PC?');
    await seeText(dlg.locator('#dlgM'), 'This PC will be removed from your account and can no longer be controlled from the website.');
    assert.equal((await r.local('state')).linked, true, 'unlinked before the answer');
    await dlg.getByRole('button', { name: 'Log out & unlink', exact: true }).click();
    await p.locator('#loginCard').getByRole('heading', { name: 'Log in' }).waitFor();
    const { devices } = await r.control('/control/devices');
    assert.equal(devices[0].linked, false);
  });

  // The reason is the website's; a PC unlinked by its own person needs none.
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    test(`signed out by the website, the sign-in view says why; unlinked here, it does not, at ${viewport.width} × ${viewport.height}`, async () => {
      const r = await rig();
      const p = await appPage(r, { viewport });
      const why = p.locator('#signedOut');
      const { devices } = await r.control('/control/devices');
      await r.control('/control/device', { device_id: devices[0].device_id, revoke: true });
      await p.locator('#loginCard').getByRole('heading', { name: 'Log in' }).waitFor({ timeout: 30000 });
      await seeText(why, 'Signed out — This PC was unlinked from your account on the website.');
      await screenshot(p, `signed-out-${viewport.width}.png`);
      await p.reload();
      await seeText(why, 'Signed out — This PC was unlinked from your account on the website.');

      await r.linkByCode('Den PC');
      await seeText(p.locator('#pillTxt'), 'Connected');
      assert.equal((await r.local('unlink', {})).ok, true);
      await p.locator('#loginCard').getByRole('heading', { name: 'Log in' }).waitFor();
      await p.locator('#loginCard #modePw').waitFor();
      assert.equal(await why.isHidden(), true, 'an old reason after unlinking here');
    });
  }

  test('Quit asks first, then the page says the app stopped and the agent ends', async () => {
    const r = await rig();
    // The page closes its window after quitting; keep it to look at.
    const p = await openPage(shared.browser, null);
    shared.open.push(p);
    await p.addInitScript(() => {
      window.close = () => {
        window.__closed = true;
      };
    });
    await p.goto(r.url);
    await seeText(p.locator('#pillTxt'), 'Connected');
    await p.getByRole('button', { name: 'Account', exact: true }).click();
    await p.getByRole('button', { name: 'Quit', exact: true }).click();
    const dlg = p.locator('#dlg');
    await seeText(dlg.getByRole('heading'), 'Quit Voskari?');
    await seeText(dlg.locator('#dlgM'), 'Remote control stops until you open the app again.');
    await dlg.getByRole('button', { name: 'Quit', exact: true }).click();
    await seeText(p.locator('body'), 'Voskari has stopped. You can close this window.');
    await p.waitForFunction(() => window.__closed === true);
    await until(() => r.agent.exitCode === 0, 'the agent to end with 0');
  });
});

// Toasts pile up when a person acts quickly: three at most, the newest kept, and
// none over the tags of the activity rows behind them. The page's clock stands
// still, so that no toast runs out while the next ones come.
describe('toasts', () => {
  const SIZES = [{ width: 1280, height: 800 }, { width: 1180, height: 780 }, { width: 900, height: 700 }];
  for (const viewport of SIZES) {
    test(`stack three at most, clear of the log's tags, at ${viewport.width} × ${viewport.height}`, async () => {
      const r = await rig();
      for (let level = 10; level < 24; level++) {
        assert.equal((await r.local('local', { command: 'volume.set', params: { level } })).ok, true);
      }
      const p = await page(null, { viewport });
      await p.clock.install();
      await p.goto(r.url);
      await seeText(p.locator('#pillTxt'), 'Connected');
      await p.clock.pauseAt((await p.evaluate(() => Date.now())) + 1000);

      await p.locator('nav').getByRole('button', { name: 'Settings' }).click();
      const toasts = p.locator('#toasts .toast');
      for (let n = 1; n <= 5; n++) {
        await p.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((t) => (t.dataset.seen = '1')));
        await p.locator('#s-set').getByRole('button', { name: 'Save', exact: true }).click();
        const added = p.locator('#toasts .toast:not([data-seen])');
        await added.waitFor();
        if (n === 1) await added.evaluate((t) => (t.dataset.first = '1'));
        assert.equal(await toasts.count(), Math.min(n, 3), `toasts after ${n}`);
        assert.equal(await p.locator('#toasts .toast:last-child:not([data-seen])').count(), 1, 'the newest is last');
      }
      assert.equal(await p.locator('#toasts [data-first]').count(), 0, 'the oldest went');

      await p.locator('nav').getByRole('button', { name: 'Activity' }).click();
      await p.locator('#logAll li .tag').first().waitFor();
      const covered = await p.evaluate(() => {
        const boxes = [...document.querySelectorAll('#toasts .toast')].map((t) => t.getBoundingClientRect());
        const tags = [...document.querySelectorAll('#logAll .tag')].map((t) => [t.textContent, t.getBoundingClientRect()]);
        const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        return tags.filter(([, t]) => t.bottom <= innerHeight && boxes.some((b) => meet(b, t))).map(([text]) => text);
      });
      assert.deepEqual(covered, []);
      await screenshot(p, `toasts-${viewport.width}.png`);
    });
  }
});

// A shutdown or restart on its way shows on the Dashboard, counting down, with a
// Cancel that stops it; with nothing planned there is nothing to cancel.
describe('a planned shutdown', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    test(`counts down on the Dashboard and is cancelled from there, at ${viewport.width} × ${viewport.height}`, async () => {
      const r = await rig();
      const p = await appPage(r, { viewport });
      const plan = p.locator('#sched');
      const cancelInControls = p.locator('#pwCancel');
      await until(async () => (await cancelInControls.isDisabled()) && (await plan.isHidden()), 'nothing planned, nothing to cancel');

      const sent = await r.local('local', { command: 'power.restart', params: { delay: 300 }, confirm: true });
      assert.equal(sent.ok, true, JSON.stringify(sent));
      await plan.waitFor({ timeout: 30000 });
      const first = await p.locator('#schedT').textContent();
      assert.match(first, /^Restart in [45]:\d\d$/);
      assert.match(await p.locator('#schedS').textContent(), /^This PC will restart at \d\d:\d\d\. Save your work, or cancel it\.$/);
      await until(async () => (await p.locator('#schedT').textContent()) !== first, 'the countdown to move');
      assert.equal(await cancelInControls.isEnabled(), true, 'Cancel shutdown in Controls');
      await screenshot(p, `planned-restart-${viewport.width}.png`);

      await plan.getByRole('button', { name: 'Cancel', exact: true }).click();
      await p.locator('#toasts').getByText('Shutdown cancelled').waitFor();
      await plan.waitFor({ state: 'hidden' });
      assert.equal(await cancelInControls.isDisabled(), true);
      assert.equal(r.simEvents('shutdown_cancelled').length, 1);
    });
  }
});
