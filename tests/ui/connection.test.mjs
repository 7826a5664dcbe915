// What the page says about its connections: the website out of reach or
// answering with an error, and an agent that stops answering (one or two missed
// polls change nothing; three in a row say so and disable the controls until it
// answers again).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Rig, sharedBrowser, norm, openPage, screenshot, seeShown, seeText, until } from './harness.mjs';

const shared = sharedBrowser();

async function rig() {
  const r = await Rig.start();
  shared.open.push(r);
  await r.linkByCode('Den PC');
  return r;
}

async function appPage(r) {
  const p = await openPage(shared.browser, r);
  shared.open.push(p);
  await seeText(p.locator('#pillTxt'), 'Connected');
  return p;
}

// The banner says what went wrong in one sentence, the connection's own, and when
// the PC was last connected.
describe('the website out of reach or failing', () => {
  const MON = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const p2 = (n) => String(n).padStart(2, '0');
  const local = (iso) => {
    const d = new Date(iso);
    return `${p2(d.getDate())} ${MON[d.getMonth()]} ${p2(d.getHours())}:${p2(d.getMinutes())}`;
  };
  const CASES = [
    { fault: 'drop', title: () => 'Cannot reach the website — check the internet connection' },
    // The website was reached: its answer is the news, not the network.
    { fault: '500', title: (msg) => (/cannot reach/i.test(msg) ? 'not a network failure' : msg) },
  ];
  for (const c of CASES) {
    test(`a website fault "${c.fault}"`, async () => {
      const r = await rig();
      const p = await appPage(r);
      await r.control('/control/fault', { endpoint: 'get_commands.php', mode: c.fault, count: 1000000 });
      await seeText(p.locator('#pillTxt'), 'Offline', 30000);
      const state = await r.local('state');
      assert.match(state.connMsg, /^[A-Z]/, 'a capitalised sentence');
      await seeText(p.locator('#banT'), c.title(state.connMsg));
      await seeText(p.locator('#banS'), `Last connected ${local(state.lastOK)}`);
      assert.match(await p.locator('#banner').getAttribute('class'), /\bc-bad\b/);
      await screenshot(p, `dashboard-offline-${c.fault}.png`);
    });
  }
});

describe('an agent that stops answering', () => {
  const GONE = 'Voskari is not running — start it again from the Start menu';
  const drawing = (p) =>
    p.evaluate(() => ({
      view: document.getElementById('app').hidden ? 'sign-in' : 'app',
      nav: document.querySelector('nav').innerText,
      dash: document.getElementById('s-dash').innerText,
    }));
  // Polls of /api/state that failed, counted as they fail.
  const failedPolls = (p) => {
    const n = { failed: 0, answered: 0 };
    p.on('requestfailed', (req) => {
      if (new URL(req.url()).pathname === '/api/state') n.failed++;
    });
    p.on('requestfinished', (req) => {
      if (new URL(req.url()).pathname === '/api/state') n.answered++;
    });
    return n;
  };
  // The controls a person would reach for, and whether each can be used.
  const usable = (p) =>
    p.evaluate(() =>
      ['swRemote', 'vol', 'muteBtn', 'pcName', 'unlinkBtn'].map((id) => [id, !document.getElementById(id).disabled]),
    );
  const allUsable = (on) => ['swRemote', 'vol', 'muteBtn', 'pcName', 'unlinkBtn'].map((id) => [id, on]);

  async function linkedPage() {
    const r = await rig();
    const p = await appPage(r);
    await until(async () => norm(await p.locator('#tiles').textContent()).includes('Battery'), 'the tiles');
    // Whether the message was ever shown, also for a moment between two checks.
    await p.evaluate(() => {
      window.goneSeen = false;
      new MutationObserver(() => {
        if (!document.getElementById('gone').hidden) window.goneSeen = true;
      }).observe(document.getElementById('gone'), { attributes: true });
    });
    return { r, p };
  }

  test('one or two missed polls leave the last drawing in place', async () => {
    const { p } = await linkedPage();
    const n = failedPolls(p);
    for (const misses of [1, 2]) {
      // Polls wait here, so nothing redraws the page between the two looks at it;
      // the first `misses` of them then fail.
      const held = [];
      let toFail = 0;
      await p.route(
        (u) => u.pathname === '/api/state',
        (route) => (toFail-- > 0 ? route.abort('connectionrefused') : held.push(route)),
      );
      await until(() => held.length > 0, 'a poll to wait');
      const before = await drawing(p);
      const failedBefore = n.failed;
      toFail = misses - 1;
      await held.shift().abort('connectionrefused');
      await until(() => n.failed === failedBefore + misses && held.length > 0, `${misses} missed poll(s) and the next poll`);

      assert.deepEqual(await drawing(p), before, `after ${misses} missed poll(s)`);
      assert.deepEqual(await usable(p), allUsable(true));
      assert.equal(await p.evaluate(() => window.goneSeen), false, `the message after ${misses} missed poll(s)`);
      await p.unrouteAll({ behavior: 'ignoreErrors' });
      await Promise.all(held.splice(0).map((route) => route.continue().catch(() => {})));
    }
  });

  test('three missed polls in a row say so and disable the controls until it answers again', async () => {
    const { p } = await linkedPage();
    const n = failedPolls(p);
    await p.route((u) => u.pathname === '/api/state', (route) => route.abort('connectionrefused'));
    await seeShown(p.getByRole('alert'), GONE);
    assert.ok(n.failed >= 3, `shown after ${n.failed} missed polls`);
    assert.equal(await p.evaluate(() => window.goneSeen), true);
    await seeText(p.locator('#pillTxt'), 'Not running');
    assert.match(await p.locator('#pill').getAttribute('class'), /\bc-bad\b/);
    assert.deepEqual(await usable(p), allUsable(false));
    await screenshot(p, 'dashboard-agent-gone.png');

    await p.unrouteAll({ behavior: 'wait' });
    await seeText(p.locator('#pillTxt'), 'Connected');
    assert.equal(await p.locator('#gone').isHidden(), true);
    assert.deepEqual(await usable(p), allUsable(true));
  });

  test('a crashed agent: a control used at once fails with a toast, then the page says it is gone', async () => {
    const { r, p } = await linkedPage();
    const n = failedPolls(p);
    await r.killAgent();
    await p.getByRole('switch', { name: 'Remote control' }).click();
    await p.locator('#toasts .toast.e').getByText('Something went wrong. Please try again.').waitFor();
    await seeShown(p.getByRole('alert'), GONE);
    assert.ok(n.failed >= 3, `shown after ${n.failed} missed polls`);
    await seeText(p.locator('#pillTxt'), 'Not running');
    assert.equal(await p.getByRole('switch', { name: 'Remote control' }).isDisabled(), true);
  });
});
