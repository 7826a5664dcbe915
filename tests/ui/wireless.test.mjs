// Wi-Fi, Bluetooth and brightness commands queued on the reference website and
// carried out by the agent on the simulated laptop and desktop, as processes:
// the answers the website gets, what the simulated PC did, and a Wi-Fi password
// that goes nowhere but to the network.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, test } from 'node:test';

import { Rig, until } from './harness.mjs';

const SECRET = 'correct horse';

let rig;
afterEach(async () => {
  await rig?.stop();
  rig = null;
});

// Queues the commands in order and gives the website's answers to them.
async function runFromSite(commands) {
  const [device] = (await rig.control('/control/devices')).devices;
  await rig.control('/control/device', { device_id: device.device_id, fast: true });
  for (const c of commands) {
    await rig.control('/control/command', { device_id: device.device_id, command: c.command, params: c.params ?? {} });
  }
  let responses = [];
  await until(async () => {
    responses = (await rig.control(`/control/responses?device_id=${device.device_id}`)).responses;
    return responses.length === commands.length;
  }, 'the answers to every command', 120_000);
  return responses;
}

// A file's text; "" when nothing was ever written to it.
function readIfThere(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

// Every file under a folder, as text.
function allText(dir) {
  let text = '';
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    text += statSync(path).isDirectory() ? allText(path) : readFileSync(path, 'latin1');
  }
  return text;
}

describe('queued on the website', () => {
  test('the laptop scans, joins, switches its radios and sets its screens', async () => {
    rig = await Rig.start({ profile: 'laptop.json' });
    await rig.linkByCode();
    const answers = await runFromSite([
      { command: 'wifi.scan' },
      { command: 'wifi.connect', params: { ssid: 'Neighbour', password: 'wrong password' } },
      { command: 'wifi.connect', params: { ssid: 'Neighbour', password: SECRET } },
      { command: 'wifi.connect', params: { ssid: 'Office' } },
      { command: 'wifi.connect', params: { ssid: 'Nowhere' } },
      { command: 'wifi.disconnect' },
      { command: 'brightness.set', params: { level: 30, monitor: -1 } },
      { command: 'brightness.set', params: { level: 30, monitor: 5 } },
      { command: 'bluetooth.radio', params: { on: false } },
      { command: 'wifi.radio', params: { on: false } },
      { command: 'wifi.scan' },
    ]);
    const said = answers.map((a) => (a.ok ? a.result.message ?? a.result.networks.map((n) => n.ssid).join(',') : a.error));
    assert.deepEqual(said, [
      "Home,Cafe,Office,Tom & Jerry's <5G>,CorpNet,Neighbour",
      'Could not connect \u2014 check the password and that the network is in range',
      'Connected to Neighbour',
      'Connected to Office',
      'That network is not in range',
      'Wi-Fi disconnected',
      'Brightness set to 30%',
      'Screen not found',
      'Bluetooth turned off',
      'Wi-Fi turned off',
      'Wi-Fi is turned off',
    ]);
    const last = answers.at(-1).status;
    assert.deepEqual(last.bluetooth, { present: true, on: false });
    assert.equal(last.wifi.radio, false);
    assert.deepEqual(last.brightness.monitors.map((m) => [m.name, m.level]), [['Built-in display', 30], ['Monitor 1', 30]]);

    assert.deepEqual(rig.simEvents('wifi_connect').map((e) => e.profile), ['Neighbour', 'Neighbour', 'Office']);
    assert.deepEqual(rig.simEvents('radio').map((e) => [e.radio, e.on]), [['bluetooth', false], ['wifi', false]]);

    // The password went to the network's profile only: not to the website's
    // answers or heartbeats, the agent's files, its output, or the PC's events.
    const device = (await rig.control('/control/devices')).devices[0];
    for (const [where, text] of [
      ['answers', JSON.stringify(answers)],
      ['heartbeat', JSON.stringify(device.last_heartbeat)],
      ['state answer', JSON.stringify(await rig.local('state?status=1'))],
      ['configuration folder', allText(join(rig.scratch, 'config'))],
      ['agent output', readIfThere(join(rig.scratch, 'agent.err'))],
      ['simulated PC events', JSON.stringify(rig.simEvents())],
    ]) {
      assert.ok(!text.includes(SECRET) && !text.includes('wrong password'), `the password is in the ${where}`);
    }
  });

  test('the desktop has no wireless parts and two monitors', async () => {
    rig = await Rig.start({ profile: 'desktop.json' });
    await rig.linkByCode();
    const caps = (await rig.local('state?status=1')).caps;
    assert.ok(caps.includes('brightness'));
    for (const cap of ['wifi', 'wifi_radio', 'bluetooth']) assert.ok(!caps.includes(cap), cap);
    const answers = await runFromSite([
      { command: 'brightness.set', params: { level: 80, monitor: 1 } },
      { command: 'brightness.set', params: { level: 20 } },
      { command: 'wifi.scan' },
      { command: 'bluetooth.radio', params: { on: true } },
    ]);
    assert.deepEqual(answers.map((a) => a.ok ? a.result.message : a.error), [
      'Brightness set to 80%',
      'Brightness set to 20%',
      'This PC does not support that control',
      'This PC does not support that control',
    ]);
    const status = answers.at(-1).status;
    assert.deepEqual(status.brightness.monitors, [
      { index: 0, name: 'DELL U2720Q', level: 20 },
      { index: 1, name: 'Monitor 2', level: 20 },
    ]);
    assert.deepEqual(status.wifi, { present: false });
    assert.deepEqual(status.bluetooth, { present: false, on: false });
    assert.deepEqual(rig.simEvents('brightness').map((e) => [e.screen, e.value]), [
      ['', 50],
      [' DELL U2720Q ', 20], // the monitor's own description
      ['', 20],
    ]);
  });
});
