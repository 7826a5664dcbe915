// The sign-in view: password login and the approval card, linking with a pairing
// code, the pairing-code field, the pending login that survives a reload, and the
// errors the form shows. Every test has a fresh, unlinked agent.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import { Rig, launchBrowser, openPage, recordRequests, seeText, until } from './harness.mjs';

let browser, rig, page;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());
beforeEach(async () => {
  rig = await Rig.start();
  page = await openPage(browser, rig);
  await page.locator('#loginCard').getByRole('heading', { name: 'Log in' }).waitFor();
});
afterEach(async () => {
  assert.deepEqual(page.problems, [], 'the page threw');
  await page.context().close();
  await rig.stop();
});

const loginCard = () => page.locator('#loginCard');
const approval = () => page.locator('#approveCard');

async function logIn(login, password) {
  await loginCard().getByLabel('E-mail, username or mobile').fill(login);
  await loginCard().getByLabel('Password', { exact: true }).fill(password);
  await loginCard().getByRole('button', { name: 'Log in' }).click();
}

async function device() {
  const { devices } = await rig.control('/control/devices');
  assert.equal(devices.length, 1, 'one PC on the website');
  return devices[0];
}

describe('password login', () => {
  test('leads to the approval card, and linking from it to the app view', async () => {
    await logIn('demo@example.com', 'demo-password');
    await approval().getByRole('heading', { name: 'Link this PC?' }).waitFor();
    await seeText(approval().locator('#apName'), 'Demo User');
    await seeText(approval().locator('#apMail'), 'demo@example.com');
    await seeText(approval().locator('#apAv'), 'DU');
    assert.equal(await approval().getByLabel('Name for this PC').inputValue(), 'SIM-LAPTOP');
    assert.equal(await loginCard().getByLabel('Password', { exact: true }).inputValue(), '', 'password kept');

    // Linking needs the tick, and only while it is there.
    const link = approval().getByRole('button', { name: 'Link this PC' });
    const tick = approval().getByLabel('This is my PC, or I am allowed to manage it.');
    assert.equal(await tick.isChecked(), false);
    assert.equal(await link.isDisabled(), true);
    await tick.check();
    assert.equal(await link.isEnabled(), true);
    await tick.uncheck();
    assert.equal(await link.isDisabled(), true);
    await tick.check();

    await approval().getByLabel('Name for this PC').fill('Kitchen laptop');
    await link.click();
    await page.locator('#toasts').getByText('This PC is linked to your account.').waitFor();
    await page.locator('#app').waitFor();
    await seeText(page.locator('#navDev'), 'Kitchen laptop');
    await seeText(page.locator('#pillTxt'), 'Connected');
    assert.equal(await page.title(), 'Voskari');
    assert.equal(await page.locator('#signin').isHidden(), true);

    const d = await device();
    assert.equal(d.linked, true);
    assert.equal(d.name, 'Kitchen laptop');
    assert.equal(d.account, 'demo@example.com');

    await page.getByRole('button', { name: 'Account' }).click();
    await seeText(page.locator('#accName'), 'Demo User');
    await seeText(page.locator('#accMail'), 'demo@example.com');
  });

  test('a reload within four minutes shows the approval card again; Cancel ends it', async () => {
    await logIn('demo', 'demo-password');
    await approval().getByRole('heading', { name: 'Link this PC?' }).waitFor();

    await page.reload();
    await approval().getByRole('heading', { name: 'Link this PC?' }).waitFor();
    await seeText(approval().locator('#apName'), 'Demo User');
    assert.equal(await approval().getByLabel('Name for this PC').inputValue(), 'SIM-LAPTOP');
    assert.equal(await approval().getByLabel('This is my PC, or I am allowed to manage it.').isChecked(), false);

    const sent = recordRequests(page, 'cancel');
    await approval().getByRole('button', { name: 'Cancel' }).click();
    await loginCard().getByRole('heading', { name: 'Log in' }).waitFor();
    await until(() => sent.length === 1, 'the cancel request');
    await until(async () => (await rig.local('state')).pending === null, 'the pending login to go');

    await page.reload();
    // The sign-in view shows once the first state is drawn, with the approval
    // card or without it.
    await loginCard().getByRole('heading', { name: 'Log in' }).waitFor();
    assert.equal(await approval().isHidden(), true);
  });

  test('of an account that links by code switches to the pairing form and keeps the error', async () => {
    await logIn('pairing@example.com', 'demo-password');
    const err = loginCard().locator('#loginErr');
    await seeText(
      err,
      'This account links PCs with a pairing code. Sign in on the website, get a code there and enter it here.',
    );
    await loginCard().getByLabel('Pairing code').waitFor();
    await seeText(loginCard().getByRole('button', { name: 'Link this PC' }), 'Link this PC');
    assert.match(await page.locator('#modeCode').getAttribute('class'), /\bon\b/);
    assert.equal(await loginCard().getByLabel('E-mail, username or mobile').isHidden(), true);

    // Switching modes hides the error line.
    await page.locator('#modePw').click();
    assert.equal(await err.isHidden(), true);
  });

  // `kept`: the password stays in its field for another try, because the website
  // never judged it; one the website refused is cleared.
  const failures = [
    {
      name: 'a wrong password',
      login: 'demo@example.com',
      password: 'not-the-password',
      want: 'The e-mail, user name or password is wrong.',
      kept: false,
    },
    { name: 'no password', login: 'demo', password: '', want: 'Enter your e-mail (or username) and password.', kept: false },
    {
      name: 'an agent that does not answer',
      login: 'demo',
      password: 'demo-password',
      reply: (r) => r.abort(),
      want: 'Something went wrong. Please try again.',
      kept: true,
    },
    {
      name: 'a website out of reach, in the agent\'s lower-case words',
      login: 'demo',
      password: 'demo-password',
      reply: (r) => r.fulfill({ json: { ok: false, error: 'could not reach hollisfen.com: connection refused', code: '' } }),
      want: 'Could not reach hollisfen.com: connection refused',
      kept: true,
    },
  ];
  for (const f of failures) {
    test(`with ${f.name} shows the error and stays on the form`, async () => {
      if (f.reply) await page.route((u) => u.pathname === '/api/login', f.reply);
      await logIn(f.login, f.password);
      await seeText(loginCard().locator('#loginErr'), f.want);
      assert.equal(await loginCard().getByLabel('Password', { exact: true }).inputValue(), f.kept ? f.password : '');
      assert.equal(await loginCard().getByRole('button', { name: 'Log in' }).isEnabled(), true);
      assert.equal(await approval().isHidden(), true);
      assert.equal((await rig.local('state')).linked, false);
    });
  }
});

test('a slow website: a spinner at once, "Still trying…" after three seconds, then the answer', async () => {
  await page.clock.install();
  await page.reload();
  await loginCard().getByRole('heading', { name: 'Log in' }).waitFor();
  let answer;
  const answered = new Promise((resolve) => (answer = resolve));
  await page.route((u) => u.pathname === '/api/login', async (r) => {
    await answered;
    await r.fulfill({ json: { ok: false, error: 'The e-mail, user name or password is wrong.', code: 'bad_login' } });
  });
  await logIn('demo', 'demo-password');
  const button = loginCard().locator('#loginBtn');
  await loginCard().locator('#loginSpin').waitFor();
  await seeText(button, 'Log in');
  assert.equal(await button.isDisabled(), true, 'a second press while waiting');
  await page.clock.runFor(2900);
  await seeText(button, 'Log in');
  await page.clock.runFor(200);
  await seeText(button, 'Still trying…');
  answer();
  await seeText(loginCard().locator('#loginErr'), 'The e-mail, user name or password is wrong.');
  await seeText(button, 'Log in');
  assert.equal(await loginCard().locator('#loginSpin').isHidden(), true);
  assert.equal(await button.isEnabled(), true);
});

test('"Create one on hollisfen.com" opens the website through the agent', async () => {
  await loginCard().getByText('Create one on hollisfen.com', { exact: true }).click();
  await until(() => rig.simEvents('opened').length === 1, 'the website to open');
  const [opened] = rig.simEvents('opened');
  assert.equal(opened.target, 'https://hollisfen.com/voskari/');
  assert.equal(opened.verb, 'open');
});

describe('pairing code', () => {
  test('links the PC under the name in the form', async () => {
    const code = await rig.pairCode();
    await page.getByRole('button', { name: 'Pairing code' }).click();
    const field = loginCard().getByLabel('Pairing code');
    // The name field starts with the PC's own name.
    await until(async () => (await loginCard().getByLabel('Name for this PC').inputValue()) === 'SIM-LAPTOP', 'the PC name');
    await field.pressSequentially(code.replace('-', '').toLowerCase());
    assert.equal(await field.inputValue(), code);
    await loginCard().getByLabel('Name for this PC').fill('Study PC');

    const sent = recordRequests(page, 'link');
    await loginCard().getByRole('button', { name: 'Link this PC' }).click();
    await page.locator('#app').waitFor();
    await seeText(page.locator('#navDev'), 'Study PC');
    assert.deepEqual(sent, [{ code, name: 'Study PC' }]);
    assert.equal(await field.inputValue(), '');
    const d = await device();
    assert.equal(d.linked, true);
    assert.equal(d.name, 'Study PC');
  });

  test('that the website does not know shows its error', async () => {
    await page.getByRole('button', { name: 'Pairing code' }).click();
    await loginCard().getByLabel('Pairing code').fill('ABCD-2345');
    await loginCard().getByRole('button', { name: 'Link this PC' }).click();
    await seeText(
      loginCard().locator('#loginErr'),
      'That pairing code is not valid or has expired. Get a new code on the website.',
    );
    assert.equal((await rig.local('state')).linked, false);
  });

  const typed = [
    ['abcd23456', 'ABCD-2345'],
    ['ab cd-2 3!4', 'ABCD-234'],
    ['abcd', 'ABCD'],
    ['abcde', 'ABCD-E'],
    ['  k x p t 4 8 2 9 9', 'KXPT-4829'],
    ['é-ü!?', ''],
  ];
  test('field keeps letters and digits, upper-cased, as XXXX-XXXX', async () => {
    await page.getByRole('button', { name: 'Pairing code' }).click();
    const field = loginCard().getByLabel('Pairing code');
    for (const [keys, want] of typed) {
      await field.fill('');
      await field.pressSequentially(keys);
      assert.equal(await field.inputValue(), want, `typed "${keys}"`);
    }
    // Pasted all at once, too.
    await field.fill('kxpt 4829');
    assert.equal(await field.inputValue(), 'KXPT-4829');
  });
});
