// Every control of the Controls section: the command, parameters and confirm
// flag it sends to /api/local, the question it asks first, and what the
// simulated PC did. The page is shown a PC that has every capability (the
// agent's own list names only what is built so far), so each control is there
// to press; the commands still go to the real agent.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { FullPc, OUTPUTS, SHOWN } from './full_pc.mjs';
import { Rig, launchBrowser, openPage, recordRequests, seeText, until } from './harness.mjs';

const sw = (name) => (p) => p.getByRole('switch', { name, exact: true }).click();
const button = (name) => (p) => p.locator('#s-ctl').getByRole('button', { name, exact: true }).click();
const network = (p, ssid) => p.locator('#nets li').filter({ has: p.locator('b', { hasText: ssid }) });
// A list from an earlier scan may still be there: wait for this scan's answer,
// the simulated laptop's networks in range.
async function showNetworks(p) {
  const answered = p.waitForResponse((r) => new URL(r.url()).pathname === '/api/local');
  await p.getByRole('button', { name: 'Show networks' }).click();
  await answered;
  await p.locator('#scanBtn:enabled').waitFor();
  await network(p, 'Neighbour').waitFor();
}

const POWER_ASK = 'Save your work first.';

// Cancel shutdown is there to press only while the page is shown a planned one.
async function showPlanned(p) {
  pc.shown = { ...SHOWN, power: { pending: 'restart', at: Math.floor(Date.now() / 1000) + 60 } };
  await p.locator('#pwCancel:enabled').waitFor();
}

// One row per control. `ask`: the question shown first (`countdown`: the choice to
// make, or null to keep the preselected one). `sim`: the event the simulated PC
// records (numbers within 0.01), or null while the control is not built there yet.
// The power rows run restart, cancel, shut down: the PC plans one at a time.
// `shown`: changes to what the page is shown for this row; `prep`: steps before
// the control whose requests do not count.
const CONTROLS = [
  { control: 'volume slider', act: (p) => p.getByRole('slider', { name: 'Volume', exact: true }).fill('70'), command: 'volume.set', params: { level: 70 }, confirm: false, sim: { kind: 'volume', level: 0.7 } },
  { control: 'mute button', act: (p) => p.getByRole('button', { name: 'Mute', exact: true }).click(), command: 'volume.mute', params: { mute: true }, confirm: false, sim: { kind: 'volume', muted: true } },
  { control: 'output list', act: (p) => p.locator('#outSel').selectOption({ label: OUTPUTS[1].name }), command: 'audio.output', params: { id: OUTPUTS[1].id }, confirm: false, sim: { kind: 'audio_output', id: OUTPUTS[1].id } },
  { control: 'brightness slider', act: (p) => p.getByLabel('Brightness Built-in display').fill('55'), command: 'brightness.set', params: { level: 55, monitor: 0 }, confirm: false, sim: { kind: 'brightness', screen: 'Built-in display', level: 55 } },
  { control: 'brightness slider, external monitor', act: (p) => p.getByLabel('Brightness Monitor 1').fill('30'), command: 'brightness.set', params: { level: 30, monitor: 1 }, confirm: false, sim: { kind: 'brightness', screen: 'Generic PnP Monitor', value: 30 } },
  {
    control: 'Wi-Fi switch, turning off',
    act: sw('Wi-Fi'),
    ask: { title: 'Turn Wi-Fi off?', text: 'If this PC uses Wi-Fi for internet, it can no longer be reached from the website until Wi-Fi is turned on again here.', yes: 'Yes' },
    command: 'wifi.radio', params: { on: false }, confirm: false, sim: { kind: 'radio', radio: 'wifi', on: false },
  },
  {
    control: 'Wi-Fi switch, turning on',
    shown: { wifi: { present: true, radio: false } },
    prep: (p) => p.locator('#swWifi[aria-checked="false"]').waitFor(),
    act: sw('Wi-Fi'), command: 'wifi.radio', params: { on: true }, confirm: false, sim: { kind: 'radio', radio: 'wifi', on: true },
  },
  { control: 'Show networks', act: button('Show networks'), command: 'wifi.scan', params: {}, confirm: false, sim: { kind: 'wifi_scan' } },
  { control: 'Connect, open network', prep: showNetworks, act: (p) => network(p, 'Cafe').getByRole('button', { name: 'Connect' }).click(), command: 'wifi.connect', params: { ssid: 'Cafe', password: '' }, confirm: false, sim: { kind: 'wifi_connect', profile: 'Cafe' } },
  { control: 'Connect, saved network', prep: showNetworks, act: (p) => network(p, 'Office').getByRole('button', { name: 'Connect' }).click(), command: 'wifi.connect', params: { ssid: 'Office', password: '' }, confirm: false, sim: { kind: 'wifi_connect', profile: 'Office' } },
  {
    control: 'Connect, secured network not saved',
    prep: showNetworks,
    act: async (p) => {
      await network(p, 'Neighbour').getByRole('button', { name: 'Connect' }).click();
      const dlg = p.locator('#wform');
      await seeText(dlg.getByRole('heading'), 'Connect to Neighbour');
      await dlg.getByLabel('Wi-Fi password').fill('correct horse');
      await dlg.getByRole('button', { name: 'Connect' }).click();
      await dlg.waitFor({ state: 'hidden' });
      assert.equal(await dlg.getByLabel('Wi-Fi password').inputValue(), '', 'password left in the dialog');
    },
    command: 'wifi.connect', params: { ssid: 'Neighbour', password: 'correct horse' }, confirm: false, sim: { kind: 'wifi_connect', profile: 'Neighbour' },
  },
  { control: 'Bluetooth switch', act: sw('Bluetooth'), command: 'bluetooth.radio', params: { on: false }, confirm: false, sim: { kind: 'radio', radio: 'bluetooth', on: false } },
  { control: 'Lock', act: button('Lock'), ask: { title: 'Lock this PC?', text: 'You will need your Windows password to continue.', yes: 'Yes' }, command: 'power.lock', params: {}, confirm: true, sim: { kind: 'lock' } },
  { control: 'Sleep', act: button('Sleep'), ask: { title: 'Put this PC to sleep?', text: '', yes: 'Yes' }, command: 'power.sleep', params: {}, confirm: true, sim: { kind: 'sleep' } },
  { control: 'Hibernate', act: button('Hibernate'), ask: { title: 'Hibernate this PC?', text: 'Everything is saved and the PC turns off.', yes: 'Yes' }, command: 'power.hibernate', params: {}, confirm: true, sim: { kind: 'hibernate' } },
  { control: 'media, previous', act: button('Previous'), command: 'media.key', params: { key: 'prev' }, confirm: false, sim: { kind: 'key', vk: 177, up: true } },
  { control: 'media, play / pause', act: button('Play / pause'), command: 'media.key', params: { key: 'playpause' }, confirm: false, sim: { kind: 'key', vk: 179, up: true } },
  { control: 'media, next', act: button('Next'), command: 'media.key', params: { key: 'next' }, confirm: false, sim: { kind: 'key', vk: 176, up: true } },
  { control: 'Restart', act: button('Restart'), ask: { title: 'Restart this PC?', text: POWER_ASK, yes: 'Yes', countdown: '1 minute' }, command: 'power.restart', params: { delay: 60 }, confirm: true, sim: { kind: 'shutdown_planned', action: 'restart', delay: 60 } },
  { control: 'Cancel shutdown', prep: showPlanned, act: button('Cancel shutdown'), command: 'power.cancel', params: {}, confirm: false, sim: { kind: 'shutdown_cancelled' } },
  { control: 'Shut down', act: button('Shut down'), ask: { title: 'Shut down this PC?', text: POWER_ASK, yes: 'Yes', countdown: null }, command: 'power.shutdown', params: { delay: 30 }, confirm: true, sim: { kind: 'shutdown_planned', action: 'shutdown', delay: 30 } },
  { control: 'microphone switch', act: sw('Microphone'), command: 'mic.mute', params: { mute: true }, confirm: false, sim: { kind: 'mic', muted: true } },
  { control: 'Windows dark mode switch', act: sw('Dark mode'), command: 'theme.set', params: { mode: 'dark' }, confirm: false, sim: { kind: 'registry', name: 'AppsUseLightTheme', value: 0, result: 'applied' } },
  { control: 'Turn off (screen)', act: button('Turn off'), command: 'display.off', params: {}, confirm: false, sim: { kind: 'monitor_off' } },
  {
    control: 'Empty (Recycle Bin)',
    act: button('Empty'),
    ask: { title: 'Empty the Recycle Bin?', text: 'Files in the Recycle Bin will be deleted for good.', yes: 'Empty' },
    command: 'recycle.empty', params: {}, confirm: false, sim: { kind: 'recycle_emptied', items: 12 },
  },
];

function matches(event, want) {
  return Object.entries(want).every(([k, v]) =>
    typeof v === 'number' ? Math.abs(event[k] - v) < 0.01 : event[k] === v,
  );
}

let browser, rig, page;
const pc = new FullPc();
let refusal = null; // an error the next /api/local reply carries instead of the agent's answer
let sent = []; // bodies of /api/local requests, in order
let inFlight = 0; // /api/local requests the agent has not answered yet

before(async () => {
  browser = await launchBrowser();
  rig = await Rig.start();
  await rig.linkByCode();
  page = await openPage(browser, null);
  await pc.routeState(page);
  await page.route(
    (u) => u.pathname === '/api/local',
    async (route) => {
      const body = route.request().postDataJSON();
      sent.push(body);
      if (refusal) {
        await route.fulfill({ json: { ok: false, error: refusal } });
        return;
      }
      inFlight++;
      try {
        const response = await route.fetch();
        const json = await response.json();
        if (json.ok) pc.dress(json, { caps: false });
        await route.fulfill({ response, json });
      } finally {
        inFlight--;
      }
    },
  );
  await page.goto(`${rig.url}#ctl`);
  await page.getByRole('heading', { name: 'Controls' }).waitFor();
  await page.getByRole('switch', { name: 'Bluetooth', exact: true }).waitFor();
});
after(async () => {
  await page?.unrouteAll({ behavior: 'ignoreErrors' });
  await page?.context().close();
  await rig?.stop();
  await browser?.close();
});
beforeEach(async () => {
  pc.shown = SHOWN;
  refusal = null;
  await page.keyboard.press('Escape');
  // A toast from the row before must not cover this row's control.
  await page.evaluate(() => document.getElementById('toasts').replaceChildren());
});

describe('each control sends its command', () => {
  for (const row of CONTROLS) {
    test(row.control, async () => {
      if (row.shown) pc.shown = { ...SHOWN, ...row.shown };
      if (row.prep) await row.prep(page);
      const simBefore = rig.simEvents().length;
      sent = [];

      await row.act(page);
      if (row.ask) {
        const dlg = page.locator('#dlg');
        await seeText(dlg.getByRole('heading'), row.ask.title);
        await seeText(dlg.locator('#dlgM'), row.ask.text);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'dlgNo', 'Cancel has the focus');
        if (row.ask.countdown !== undefined) {
          const radios = dlg.getByRole('radio');
          const labels = await dlg.locator('.cd label').allTextContents();
          assert.deepEqual(labels.map((s) => s.trim()), ['10 seconds', '30 seconds', '1 minute', '5 minutes']);
          assert.equal(await dlg.getByLabel('30 seconds').isChecked(), true, '30 seconds preselected');
          assert.equal(await radios.count(), 4);
          if (row.ask.countdown) await dlg.getByLabel(row.ask.countdown).check();
        }
        assert.deepEqual(sent, [], 'sent before the answer');
        await dlg.getByRole('button', { name: row.ask.yes, exact: true }).click();
        await dlg.waitFor({ state: 'hidden' });
      }

      await until(() => sent.length > 0, `${row.command} to be sent`);
      assert.deepEqual(sent, [{ command: row.command, params: row.params, confirm: row.confirm }]);
      if (row.sim) {
        await until(
          () => rig.simEvents().slice(simBefore).some((e) => matches(e, row.sim)),
          `the simulated PC to record ${JSON.stringify(row.sim)}`,
        );
      }
    });
  }
});

describe('Wi-Fi', () => {
  test('the networks in range are the simulated laptop\'s, shown as text', async () => {
    await showNetworks(page);
    const names = await page.locator('#nets li b').allTextContents();
    assert.deepEqual(
      [...names].sort(),
      ['Cafe', 'CorpNet', 'Home', 'Neighbour', 'Office', "Tom & Jerry's <5G>"],
      'each network once, the hidden one left out',
    );
  });

  test('a password typed in the dialog reaches the network and nothing else', async () => {
    const secret = 'cheese&"crackers"';
    await showNetworks(page);
    await network(page, "Tom & Jerry's <5G>").getByRole('button', { name: 'Connect' }).click();
    await page.locator('#wform').getByLabel('Wi-Fi password').fill(secret);
    await page.locator('#wform').getByRole('button', { name: 'Connect' }).click();
    await page.locator('#toasts').getByText("Connected to Tom & Jerry's <5G>").waitFor();
    assert.ok(rig.simEvents('wifi_connect').some((e) => e.profile === "Tom & Jerry's <5G>"));
    assert.ok(!JSON.stringify(rig.simEvents()).includes('crackers'), 'the password is in a simulated PC event');
    const state = await rig.local('state');
    assert.ok(!JSON.stringify(state).includes('crackers'), 'the password is in the state answer');
  });
});

describe('power questions', () => {
  test('Escape or Cancel sends nothing', async () => {
    const questions = [
      ['Lock', 'Escape'],
      ['Sleep', 'Escape'],
      ['Hibernate', 'Escape'],
      ['Restart', 'Escape'],
      ['Shut down', 'Escape'],
      ['Sleep', 'Cancel'],
      ['Empty', 'Cancel'],
    ];
    sent = [];
    const dlg = page.locator('#dlg');
    for (const [control, how] of questions) {
      await button(control)(page);
      await dlg.waitFor();
      if (how === 'Escape') await page.keyboard.press('Escape');
      else await dlg.getByRole('button', { name: 'Cancel', exact: true }).click();
      await dlg.waitFor({ state: 'hidden' });
    }
    await page.locator('#swWifi[aria-checked="true"]').waitFor();
    await sw('Wi-Fi')(page);
    await dlg.waitFor();
    await page.keyboard.press('Escape');
    await dlg.waitFor({ state: 'hidden' });
    // Anything sent by the questions above would be ahead of this one.
    await showPlanned(page);
    await button('Cancel shutdown')(page);
    await until(() => sent.length > 0, 'power.cancel to be sent');
    assert.deepEqual(sent.map((b) => b.command), ['power.cancel']);
  });

  test('a second shutdown shows what shutdown.exe said; cancel clears the plan once', async () => {
    // A cancel sent by the test before may still be on its way to the PC.
    await until(() => inFlight === 0, 'earlier controls to be answered');
    const cancelled = rig.simEvents('shutdown_cancelled').length;
    const yes = () => page.locator('#dlg').getByRole('button', { name: 'Yes', exact: true }).click();
    const toast = (text, error) => page.locator(error ? '#toasts .toast.e' : '#toasts').getByText(text, { exact: true }).waitFor();
    // The page is shown the plan all along, so that the second Cancel reaches the PC.
    await showPlanned(page);
    await button('Restart')(page);
    await yes();
    await toast('The PC will restart in 30 seconds');
    await button('Shut down')(page);
    await yes();
    await toast('A system shutdown has already been scheduled.(1190)', true);
    await button('Cancel shutdown')(page);
    await toast('Shutdown cancelled');
    await button('Cancel shutdown')(page);
    await toast('There was no shutdown to cancel', true);
    assert.equal(rig.simEvents('shutdown_cancelled').length, cancelled + 1);
  });

  test('a sleep from the page puts the simulated PC to sleep once, logged as done', async () => {
    const before = rig.simEvents('sleep').length;
    await button('Sleep')(page);
    await page.locator('#dlg').getByRole('button', { name: 'Yes', exact: true }).click();
    await page.locator('#toasts').getByText('The PC is going to sleep').waitFor();
    await until(() => rig.simEvents('sleep').length === before + 1, 'the sleep');
    const { log } = await rig.local('state');
    assert.equal(log[0].action, 'Sleep');
    assert.equal(log[0].source, 'this PC');
    assert.equal(log[0].ok, true);
  });

  test('a control that fails shows the error and the page carries on', async () => {
    refusal = 'The PC could not do that.';
    await button('Lock')(page);
    await page.locator('#dlg').getByRole('button', { name: 'Yes', exact: true }).click();
    await page.locator('#toasts .toast.e').getByText(refusal).waitFor();
    refusal = null;
    await showPlanned(page);
    sent = [];
    await button('Cancel shutdown')(page);
    await until(() => sent.length > 0, 'the next control to be sent');
  });
});

// A drag or a run of arrow keys is one change for the person, so one command,
// one toast and one log row, carrying where the slider came to rest. The page's
// clock stands still while the gesture is made, so that the gesture takes no
// time however busy the machine is, then moves on by hand.
describe('a slider gesture sends one command', () => {
  const SETTLE_MS = 400;
  let p, sent;
  before(async () => {
    p = await openPage(browser, null);
    await pc.routeState(p);
    sent = recordRequests(p, 'local');
    await p.clock.install();
    await p.goto(`${rig.url}#ctl`);
    await seeText(p.locator('#volV'), '40%');
  });
  after(() => p?.context().close());

  const volume = () => p.getByRole('slider', { name: 'Volume', exact: true });
  const GESTURES = [
    {
      gesture: 'a drag across the slider, held still on the way',
      act: async () => {
        const box = await volume().boundingBox();
        const y = box.y + box.height / 2;
        await p.mouse.move(box.x + box.width * 0.1, y);
        await p.mouse.down();
        for (const at of [0.3, 0.5]) await p.mouse.move(box.x + box.width * at, y, { steps: 4 });
        await p.clock.runFor(SETTLE_MS * 3); // a pause with the button down is not the end
        for (const at of [0.7, 0.85]) await p.mouse.move(box.x + box.width * at, y, { steps: 4 });
        await p.mouse.up();
      },
    },
    {
      gesture: 'arrow keys pressed one after another',
      act: async () => {
        await volume().focus();
        for (let i = 0; i < 6; i++) await p.keyboard.press('ArrowLeft');
        await p.keyboard.press('ArrowRight');
      },
    },
  ];
  for (const row of GESTURES) {
    test(row.gesture, async () => {
      await p.clock.pauseAt((await p.evaluate(() => Date.now())) + 1000);
      await p.evaluate(() => document.getElementById('toasts').replaceChildren());
      // The log is sent newest first and cut at 60 rows: count the rows above
      // the one that was newest before.
      const newestBefore = JSON.stringify((await rig.local('state')).log[0]);
      const rowsSince = async () => (await rig.local('state')).log.findIndex((e) => JSON.stringify(e) === newestBefore);
      const start = await volume().inputValue();
      sent.length = 0;

      await row.act();
      const level = Number(await volume().inputValue());
      assert.notEqual(String(level), start, 'the gesture moved the slider');
      await p.clock.runFor(SETTLE_MS);
      await until(() => sent.length > 0, 'the command');
      // Later ticks send nothing more: the page's next poll is answered first.
      const polled = p.waitForResponse((r) => new URL(r.url()).pathname === '/api/state');
      await p.clock.runFor(3000);
      await polled;

      assert.deepEqual(sent, [{ command: 'volume.set', params: { level }, confirm: false }]);
      await until(async () => (await rowsSince()) > 0, 'the log row');
      assert.equal(await rowsSince(), 1, 'one log row');
      await p.locator('#toasts .toast').getByText(`Volume set to ${level}%`, { exact: true }).waitFor();
      assert.equal(await p.locator('#toasts .toast').count(), 1, 'one toast');
    });
  }
});
