// Commands queued on the reference website for the simulated laptop and desktop:
// power and lock, the screen time-out, battery health, running apps and closing
// one, and switching a wired adapter, with the answers and status the website
// gets back and what the simulated PC did. No page: the website is the caller.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Rig, until } from './harness.mjs';

// Queues one command and waits for its answer.
async function run(rig, device, command, params = {}) {
  const { id } = await rig.control('/control/command', { device_id: device, command, params });
  let answer;
  await until(async () => {
    const { responses } = await rig.control(`/control/responses?device_id=${device}`);
    answer = responses.find((r) => r.id === id);
    return answer;
  }, `the answer to ${command}`);
  return answer;
}

// The capabilities of the PC's latest heartbeat.
async function caps(rig) {
  let last;
  await until(async () => {
    const { devices } = await rig.control('/control/devices');
    last = devices[0].last_heartbeat;
    return last?.caps;
  }, 'a heartbeat');
  return last.caps;
}

async function linkedRig(profile) {
  const rig = await Rig.start({ profile });
  await rig.linkByCode();
  const { devices } = await rig.control('/control/devices');
  const device = devices[0].device_id;
  await rig.control('/control/device', { device_id: device, fast: true });
  return { rig, device };
}

function said(answer, message) {
  assert.equal(answer.error, undefined, `error: ${answer.error}`);
  assert.equal(answer.ok, true);
  assert.equal(answer.result.message, message);
}

function refused(answer, error) {
  assert.equal(answer.ok, false);
  assert.equal(answer.error, error);
}

describe('the simulated laptop', () => {
  let rig, device;
  before(async () => ({ rig, device } = await linkedRig('laptop.json')));
  after(() => rig?.stop());

  test('offers the built capabilities it has', async () => {
    const { status } = await run(rig, device, 'status.refresh');
    const offered = await caps(rig);
    for (const cap of ['power', 'apps', 'timeout', 'battery']) assert.ok(offered.includes(cap), cap);
    assert.ok(!offered.includes('ethernet'), 'no wired adapter on the laptop');
    assert.deepEqual(status.network, {
      online: true,
      ip: '192.168.1.37',
      adapters: [{ name: 'Wi-Fi', type: 'wifi', up: true, enabled: true, ip: '192.168.1.37', mac: 'a4:c3:f0:85:12:9e' }],
    });
  });

  test('locks, plans one shutdown at a time and cancels it', async () => {
    said(await run(rig, device, 'power.lock'), 'PC locked');
    assert.equal(rig.simEvents('lock').length, 1);

    const planned = await run(rig, device, 'power.shutdown', { delay: 90 });
    said(planned, 'The PC will shut down in 1 minute');
    assert.equal(planned.status.power.pending, 'shutdown');
    const [plan] = rig.simEvents('shutdown_planned');
    assert.equal(plan.action, 'shutdown');
    assert.equal(plan.delay, 90);
    assert.equal(plan.reason, 'p:0:0');
    assert.match(plan.comment, /^Requested from .+ \(Voskari\)\. Save your work\. To stop it, open Voskari and press Cancel shutdown\.$/);

    refused(await run(rig, device, 'power.restart', { delay: 0 }), 'A system shutdown has already been scheduled.(1190)');
    const cancelled = await run(rig, device, 'power.cancel');
    said(cancelled, 'Shutdown cancelled');
    assert.deepEqual(cancelled.status.power, { pending: null });
    const again = await run(rig, device, 'power.cancel');
    refused(again, 'There was no shutdown to cancel');
    assert.deepEqual(again.status.power, { pending: null });
    said(await run(rig, device, 'power.restart', { delay: 0 }), 'The PC is restarting');
    said(await run(rig, device, 'power.cancel'), 'Shutdown cancelled');
  });

  test('changes the screen time-out on mains and battery', async () => {
    const a = await run(rig, device, 'display.timeout', { ac: 10 });
    said(a, 'Screen timeout changed');
    assert.deepEqual(a.status.timeout, { ac: 10, dc: 10 });
    const b = await run(rig, device, 'display.timeout', { ac: 0, dc: 3 });
    assert.deepEqual(b.status.timeout, { ac: 0, dc: 3 });
  });

  test('reports battery health', async () => {
    const a = await run(rig, device, 'battery.health');
    assert.equal(a.ok, true);
    assert.deepEqual(a.result, {
      design: 52000, full: 45240, cycles: 312, health: 87,
      message: 'Battery health 87% (45.2 of 52.0 Wh, 312 charge cycles)',
    });
  });

  test('lists the open apps and closes one', async () => {
    const listed = await run(rig, device, 'apps.list');
    assert.deepEqual(listed.result.apps, [
      { title: 'Inbox - Mail \u2014 Google Chrome', name: 'chrome.exe', pid: 5120 },
      { title: 'Shopping list.txt - Notepad', name: 'notepad.exe', pid: 6016 },
      { title: 'Notes.txt - Notepad', name: 'notepad.exe', pid: 6020 },
    ]);
    said(await run(rig, device, 'app.close', { pid: 6016 }), 'Asked notepad.exe to close');
    // Its owned "Save As" dialog is not asked: it closes with its owner.
    assert.deepEqual(rig.simEvents('app_closed').map((e) => e.title), ['Shopping list.txt - Notepad']);
    refused(await run(rig, device, 'app.close', { pid: 6016 }), 'That app has no open window');
    refused(await run(rig, device, 'app.close', { pid: 4242 }), 'Voskari cannot close itself from here');
    refused(await run(rig, device, 'app.close', { pid: 999 }), 'That app is no longer open');
    const after = await run(rig, device, 'apps.list');
    assert.deepEqual(after.result.apps.map((a) => a.pid), [5120, 6020]);
  });

  test('has no wired adapter to switch', async () => {
    refused(await run(rig, device, 'ethernet.set', { adapter: 'Wi-Fi', on: false }), 'This PC does not support that control');
  });
});

describe('the simulated desktop', () => {
  let rig, device;
  before(async () => ({ rig, device } = await linkedRig('desktop.json')));
  after(() => rig?.stop());

  test('has wired adapters but no battery', async () => {
    const { status } = await run(rig, device, 'status.refresh');
    const offered = await caps(rig);
    assert.ok(offered.includes('ethernet'));
    assert.ok(!offered.includes('battery'));
    assert.equal(status.network.ip, '192.168.1.20');
    assert.deepEqual(status.network.adapters.map((a) => [a.name, a.ip, a.enabled]), [
      ['Ethernet', '192.168.1.20', true],
      ['Ethernet 2', '', true], // link-local only
    ]);
    refused(await run(rig, device, 'battery.health'), 'This PC does not support that control');
  });

  test('changes the screen time-out on mains only', async () => {
    const a = await run(rig, device, 'display.timeout', { ac: 5, dc: 20 });
    said(a, 'Screen timeout changed');
    assert.deepEqual(a.status.timeout, { ac: 5, dc: 15 });
  });

  test('switches a wired adapter off and on again through the elevation prompt', async () => {
    const off = await run(rig, device, 'ethernet.set', { adapter: 'Ethernet 2', on: false });
    said(off, 'Ethernet 2 turned off');
    assert.deepEqual(off.status.network.adapters.find((a) => a.name === 'Ethernet 2'),
      { name: 'Ethernet 2', type: 'ethernet', up: false, enabled: false });
    // Remembered while disabled, so it can be switched on again.
    said(await run(rig, device, 'ethernet.set', { adapter: 'Ethernet 2', on: true }), 'Ethernet 2 turned on');
    const prompts = rig.simEvents('elevation_prompt').map((e) => e.parameters);
    assert.deepEqual(prompts, [
      'interface set interface name="Ethernet 2" admin=disabled',
      'interface set interface name="Ethernet 2" admin=enabled',
    ]);
  });

  test('refuses adapters it does not know, before any prompt', async () => {
    for (const adapter of ['Ethernet 3', 'NordLynx', 'Ethernet" admin=enabled', 'ethernet']) {
      refused(await run(rig, device, 'ethernet.set', { adapter, on: true }),
        `Adapter "${adapter.replaceAll('"', '\\"')}" not found`);
    }
    refused(await run(rig, device, 'ethernet.set', { adapter: '', on: true }), 'Choose a network adapter');
    assert.equal(rig.simEvents('elevation_prompt').length, 2);
  });

  test('lists apps with an unreadable program first', async () => {
    const { result } = await run(rig, device, 'apps.list');
    assert.deepEqual(result.apps.map((a) => a.name), ['', 'Code.exe', 'firefox.exe']);
  });
});
