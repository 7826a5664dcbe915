// The owner's page: signing in, the owner's PCs and their controls, pairing,
// history, API keys and update offers, all through the owner API
// (/api/owner/…) of the server that serves this file. Nothing is kept in the
// browser's storage: the session is an HttpOnly cookie, and secrets typed here
// (passwords, Wi-Fi passwords) leave only in a request body and are cleared
// from their fields once sent.
'use strict';

(() => {
  // PCs are polled, not pushed: a refresh every few seconds is all a person
  // looking at the list needs and costs one small request, while server-sent
  // events would hold one of the server's handler threads for every open page.
  const POLL_MS = 3000;
  // A command's answer is waited for in steps the server allows (at most 60 s
  // each), and given up on after a few: a PC that takes longer is shown as
  // not answering yet, and its history tells the rest later.
  const WAIT_SECONDS = 20;
  const WAIT_STEPS = 4;

  const LABELS = {
    'status.refresh': 'Refresh status',
    'volume.set': 'Set volume',
    'volume.step': 'Change volume',
    'volume.mute': 'Mute / unmute',
    'audio.output': 'Change sound output',
    'brightness.set': 'Set brightness',
    'wifi.scan': 'Scan Wi-Fi networks',
    'wifi.connect': 'Connect to Wi-Fi',
    'wifi.disconnect': 'Disconnect Wi-Fi',
    'wifi.radio': 'Wi-Fi on / off',
    'ethernet.set': 'Ethernet on / off',
    'bluetooth.radio': 'Bluetooth on / off',
    'display.timeout': 'Screen timeout',
    'apps.list': 'List running apps',
    'battery.health': 'Battery health',
    'open.settings': 'Open Windows Settings',
    'open.taskmgr': 'Open Task Manager',
    'power.lock': 'Lock PC',
    'power.sleep': 'Sleep',
    'power.hibernate': 'Hibernate',
    'power.restart': 'Restart',
    'power.shutdown': 'Shut down',
    'power.cancel': 'Cancel shutdown',
    'media.key': 'Media control',
    'mic.mute': 'Microphone mute',
    'display.off': 'Turn screen off',
    'theme.set': 'Dark / light mode',
    'pc.find': 'Find my PC (sound)',
    'message.show': 'Show a message',
    'url.open': 'Open a web link',
    'clipboard.set': 'Send text to clipboard',
    'app.close': 'Close an app',
    'recycle.empty': 'Empty Recycle Bin',
  };

  const $ = (id) => document.getElementById(id);

  const page = {
    user: null,
    csrf: '',
    signup: false,
    devices: null, // the last list, null before the first
    serverNow: 0, // the server's clock at the last list, in ms
    fresh: new Map(), // PC id -> a status newer than its last heartbeat's
    busy: new Set(), // controls whose command is on its way
    pollTimer: 0,
    pollRound: 0,
    pairTimer: 0,
    pairKnown: null,
    historyBefore: null,
  };

  // ---- the owner API ------------------------------------------------------

  async function api(method, path, body) {
    const init = { method, headers: {}, credentials: 'same-origin', cache: 'no-store' };
    if (method !== 'GET') init.headers['X-CSRF-Token'] = page.csrf;
    if (body instanceof Blob) {
      init.body = body;
      init.headers['Content-Type'] = 'application/octet-stream';
    } else if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers['Content-Type'] = 'application/json';
    }
    let res;
    try {
      res = await fetch(`/api/owner/${path}`, init);
    } catch {
      return { ok: false, error: 'network', message: 'The website cannot be reached. Check the connection and try again.' };
    }
    let answer = null;
    try {
      answer = await res.json();
    } catch {
      answer = null;
    }
    if (!answer || typeof answer !== 'object') {
      answer = { ok: false, error: 'server_error', message: `The website answered with status ${res.status}.` };
    }
    if (answer.error === 'signed_out' && page.user && path !== 'session') signedOut('You were signed out. Sign in again.');
    return answer;
  }

  // Runs an event handler; a failure is said, never left as an uncaught error.
  function guard(f) {
    return async (e) => {
      try {
        await f(e);
      } catch (err) {
        say('bad', `Something went wrong on this page: ${err && err.message ? err.message : err}`);
      }
    };
  }

  function on(id, event, f) {
    $(id).addEventListener(event, guard(f));
  }

  // ---- words --------------------------------------------------------------

  // RFC 3339 with up to nine fractional digits; Date.parse takes three.
  function parseTime(text) {
    if (typeof text !== 'string' || text.startsWith('0001-')) return null;
    const m = /^(.*T\d\d:\d\d:\d\d)(\.\d+)?(.*)$/.exec(text);
    const v = Date.parse(m ? m[1] + (m[2] ? m[2].slice(0, 4) : '') + m[3] : text);
    return Number.isNaN(v) ? null : v;
  }

  function since(text) {
    const at = parseTime(text);
    if (at === null) return 'never seen';
    const s = Math.max(0, Math.round((page.serverNow - at) / 1000));
    if (s < 60) return `last seen ${s} s ago`;
    if (s < 3600) return `last seen ${Math.floor(s / 60)} min ago`;
    if (s < 86400) return `last seen ${Math.floor(s / 3600)} h ago`;
    const d = Math.floor(s / 86400);
    return `last seen ${d} day${d === 1 ? '' : 's'} ago`;
  }

  function bytes(n) {
    if (!(n >= 0)) return '';
    const units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
    let i = 0;
    while (n >= 1024 && i < units.length - 1) {
      n /= 1024;
      i += 1;
    }
    return `${i === 0 ? n : n.toFixed(1)} ${units[i]}`;
  }

  function delayWords(seconds) {
    if (seconds === 0) return 'now';
    if (seconds < 60) return `in ${seconds} seconds`;
    const m = Math.round(seconds / 60);
    return m === 60 ? 'in 1 hour' : `in ${m} minute${m === 1 ? '' : 's'}`;
  }

  function el(tag, props = {}, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'text') e.textContent = v;
      else if (k === 'class') e.className = v;
      else if (k.startsWith('aria-') || k === 'role' || k === 'for') e.setAttribute(k, v);
      else e[k] = v;
    }
    for (const c of children) if (c) e.append(c);
    return e;
  }

  // ---- what the page says ---------------------------------------------------

  function say(kind, text) {
    const a = $('answer');
    a.className = kind;
    a.textContent = text;
  }

  function confirmed(text, yes) {
    const d = $('confirm-dialog');
    $('confirm-text').textContent = text;
    $('confirm-yes').textContent = yes;
    return new Promise((resolve) => {
      const done = (v) => {
        $('confirm-yes').onclick = $('confirm-no').onclick = d.oncancel = null;
        if (d.open) d.close();
        resolve(v);
      };
      $('confirm-yes').onclick = () => done(true);
      $('confirm-no').onclick = () => done(false);
      d.oncancel = (e) => {
        e.preventDefault();
        done(false);
      };
      d.showModal();
      $('confirm-no').focus();
    });
  }

  // ---- signing in and out ---------------------------------------------------

  function showOnly(id) {
    for (const s of ['loading', 'signin-screen', 'pcs-screen', 'pc-screen', 'keys-screen', 'updates-screen']) $(s).hidden = s !== id;
  }

  function showSignIn() {
    $('top').hidden = true;
    showOnly('signin-screen');
    $('signin-form').hidden = false;
    $('signup-form').hidden = true;
    $('signup-offer').hidden = !page.signup;
    $('login').focus();
  }

  function signedIn(user, csrf) {
    page.user = user;
    page.csrf = csrf;
    $('who').textContent = user.name || user.email || '';
    $('top').hidden = false;
    $('signin-error').textContent = '';
    $('signup-error').textContent = '';
    if (!location.hash) history.replaceState(null, '', '#/pcs');
    route();
    poll();
  }

  function signedOut(message) {
    page.user = null;
    page.csrf = '';
    page.devices = null;
    page.fresh.clear();
    clearTimeout(page.pollTimer);
    page.pollRound += 1;
    closePair();
    clearPcScreen();
    $('key-new').hidden = true;
    $('key-value').textContent = '';
    $('keys').replaceChildren();
    $('cards').replaceChildren();
    say('', '');
    showSignIn();
    if (message) $('signin-error').textContent = message;
  }

  async function submitSignIn(e) {
    e.preventDefault();
    const login = $('login').value.trim();
    const password = $('password');
    if (!login || !password.value) {
      $('signin-error').textContent = 'Type your e-mail or user name and your password.';
      return;
    }
    const button = e.submitter || $('signin-form').querySelector('button[type=submit]');
    button.disabled = true;
    $('signin-error').textContent = '';
    const r = await api('POST', 'login', { login, password: password.value });
    password.value = '';
    button.disabled = false;
    // A refusal carries its own sentence: wrong password, or how long the
    // guessing limit holds.
    if (!r.ok) {
      $('signin-error').textContent = r.message || 'Signing in did not work.';
      password.focus();
      return;
    }
    signedIn(r.user, r.csrf);
  }

  async function submitSignUp(e) {
    e.preventDefault();
    const email = $('signup-email').value.trim();
    const password = $('signup-password');
    if (!email || password.value.length < 8) {
      $('signup-error').textContent = 'Type your e-mail and a password of at least 8 characters.';
      return;
    }
    const r = await api('POST', 'signup', { email, password: password.value, name: $('signup-name').value.trim() });
    password.value = '';
    if (!r.ok) {
      $('signup-error').textContent = r.message || 'The account was not created.';
      return;
    }
    signedIn(r.user, r.csrf);
  }

  // ---- screens --------------------------------------------------------------

  function currentId() {
    const m = /^#\/pc\/(\d+)$/.exec(location.hash);
    return m ? Number(m[1]) : null;
  }

  function route() {
    if (!page.user) return;
    const h = location.hash;
    let screen = 'pcs';
    if (currentId() !== null) screen = 'pc';
    else if (h === '#/keys') screen = 'keys';
    else if (h === '#/updates') screen = 'updates';
    if (screen !== 'pc') clearPcScreen();
    if (screen !== 'keys') {
      $('key-new').hidden = true;
      $('key-value').textContent = '';
    }
    showOnly(`${screen}-screen`);
    for (const t of document.querySelectorAll('.tab')) {
      if (t.dataset.screen === (screen === 'pc' ? 'pcs' : screen)) t.setAttribute('aria-current', 'page');
      else t.removeAttribute('aria-current');
    }
    say('', '');
    if (screen === 'pc') renderPc(true);
    else if (screen === 'keys') loadKeys();
    else if (screen === 'updates') renderUpdatePcs();
    else renderCards();
  }

  // ---- the list of PCs --------------------------------------------------------

  async function poll() {
    clearTimeout(page.pollTimer);
    const round = ++page.pollRound;
    if (!page.user) return;
    const r = await api('GET', 'devices');
    if (round !== page.pollRound || !page.user) return;
    if (r.ok) {
      page.devices = r.devices;
      page.serverNow = parseTime(r.now) ?? Date.now();
      renderCards();
      if (currentId() !== null) renderPc(false);
      noticeNewPc();
    }
    page.pollTimer = setTimeout(poll, POLL_MS);
  }

  // The status to show: the last heartbeat's, or a command's answer's when
  // that is newer (heartbeats come less often than answers).
  function statusOf(pc) {
    const beat = pc.status && typeof pc.status === 'object' ? pc.status : {};
    const fresh = page.fresh.get(pc.id);
    if (fresh && (parseTime(fresh.time) ?? 0) >= (parseTime(beat.time) ?? 0)) return fresh;
    return beat;
  }

  function facts(status) {
    const out = [];
    const b = status.battery;
    if (b && b.present) out.push(`Battery ${b.percent}%${b.charging ? ', charging' : b.plugged ? ', plugged in' : ''}`);
    const v = status.volume;
    if (v && typeof v.level === 'number') out.push(`Volume ${v.level}%${v.muted ? ', muted' : ''}`);
    const w = status.wifi;
    if (w && w.present) {
      if (w.radio === false) out.push('Wi-Fi off');
      else out.push(w.connected ? `Wi-Fi: ${w.ssid}` : 'Wi-Fi: not connected');
    }
    if (status.locked === true) out.push('Locked');
    if (status.asleep === true || status.sleeping === true) out.push('Asleep');
    const p = status.power;
    if (p && p.pending) out.push(p.pending === 'restart' ? 'Restart planned' : 'Shutdown planned');
    return out;
  }

  function onlineWords(pc) {
    return pc.online ? 'Online' : `Offline, ${since(pc.last_seen)}`;
  }

  function renderCards() {
    const list = $('cards');
    const devices = page.devices || [];
    $('no-pcs').hidden = page.devices === null || devices.length > 0;
    const kept = new Map([...list.children].map((li) => [Number(li.dataset.id), li]));
    const order = [];
    for (const pc of devices) {
      let li = kept.get(pc.id);
      if (!li) {
        li = el('li', { class: 'card pc' });
        li.dataset.id = pc.id;
        const link = el('a', { href: `#/pc/${pc.id}` });
        const tag = el('span', { class: 'tag' });
        li.append(el('div', { class: 'row' }, el('h2', {}, link), tag), el('ul', { class: 'facts' }));
      }
      li.querySelector('a').textContent = pc.name;
      const tag = li.querySelector('.tag');
      tag.textContent = onlineWords(pc);
      tag.className = `tag ${pc.online ? 'ok' : 'bad'}`;
      const shown = facts(statusOf(pc));
      li.querySelector('.facts').replaceChildren(...shown.map((f) => el('li', { text: f })));
      order.push(li);
    }
    // Moves only what changed place, so that the focus stays where it is.
    order.forEach((li, i) => {
      if (list.children[i] !== li) list.insertBefore(li, list.children[i] || null);
    });
    while (list.children.length > order.length) list.lastElementChild.remove();
  }

  // ---- pairing --------------------------------------------------------------

  async function pair() {
    const r = await api('POST', 'pair');
    if (!r.ok) return say('bad', r.message);
    page.pairKnown = new Set((page.devices || []).map((d) => d.id));
    $('pair-code').textContent = r.code;
    const ends = Date.now() + r.expires_in * 1000;
    const tick = () => {
      const left = Math.max(0, Math.round((ends - Date.now()) / 1000));
      $('pair-expiry').textContent = left > 0 ? `Expires in ${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}` : 'This code has expired. Close and pair again for a new one.';
      if (left === 0) clearInterval(page.pairTimer);
    };
    clearInterval(page.pairTimer);
    tick();
    page.pairTimer = setInterval(tick, 1000);
    $('pair-dialog').showModal();
    $('pair-close').focus();
  }

  function closePair() {
    clearInterval(page.pairTimer);
    page.pairKnown = null;
    $('pair-code').textContent = '';
    if ($('pair-dialog').open) $('pair-dialog').close();
  }

  function noticeNewPc() {
    if (!page.pairKnown || !$('pair-dialog').open) return;
    const added = (page.devices || []).find((d) => !page.pairKnown.has(d.id));
    if (!added) return;
    closePair();
    say('ok', `${added.name} is linked.`);
  }

  // ---- a PC's page ------------------------------------------------------------

  function currentPc() {
    const id = currentId();
    return (page.devices || []).find((d) => d.id === id) || null;
  }

  function clearPcScreen() {
    $('networks').replaceChildren();
    $('apps').replaceChildren();
    $('history').replaceChildren();
    $('history-more').hidden = true;
    page.historyBefore = null;
  }

  // Leaves alone a control that has the focus or a command on its way, so that
  // a refresh never moves what a person is handling.
  function settled(e) {
    return document.activeElement !== e && !page.busy.has(e.id || e.dataset.busy);
  }

  function setSwitch(id, on) {
    const e = $(id);
    if (settled(e)) e.setAttribute('aria-checked', on ? 'true' : 'false');
  }

  function renderPc(first) {
    const pc = currentPc();
    if (!pc) {
      $('pc-name').textContent = page.devices === null ? 'Loading…' : 'No such PC';
      $('pc-state').textContent = page.devices === null ? '' : 'This PC is not linked to your account.';
      document.querySelectorAll('#pc-screen .tile').forEach((t) => (t.hidden = true));
      $('refresh').hidden = true;
      return;
    }
    const s = statusOf(pc);
    $('pc-name').textContent = pc.name;
    const about = [onlineWords(pc), pc.os, pc.app_version && `Voskari ${pc.app_version}`].filter(Boolean);
    $('pc-state').textContent = about.join(' · ');
    const caps = new Set(Array.isArray(pc.caps) ? pc.caps : []);
    document.querySelectorAll('#pc-screen [data-cap]').forEach((e) => {
      e.hidden = !e.dataset.cap.split(' ').some((c) => caps.has(c));
    });
    document.querySelectorAll('#pc-screen .tile:not([data-cap])').forEach((t) => (t.hidden = false));

    const v = s.volume || {};
    if (typeof v.level === 'number' && settled($('volume'))) {
      $('volume').value = v.level;
      $('volume-out').textContent = `${v.level}%`;
    }
    setSwitch('mute', v.muted === true);
    renderOutputs(v);
    setSwitch('mic', s.mic && s.mic.muted === true);
    renderScreens((s.brightness && s.brightness.monitors) || []);

    const w = s.wifi || {};
    setSwitch('wifi-radio', w.radio !== false && w.present !== false);
    $('wifi-now').textContent = !w.present ? 'No Wi-Fi adapter.' : w.radio === false ? 'Wi-Fi is off.' : w.connected ? `Connected to ${w.ssid} (${w.signal}%)` : 'Not connected.';
    setSwitch('bluetooth', s.bluetooth && s.bluetooth.on === true);
    renderEthernet(((s.network && s.network.adapters) || []).filter((a) => a.type === 'ethernet'));

    const p = s.power || {};
    $('pending').textContent = p.pending ? `A ${p.pending === 'restart' ? 'restart' : 'shutdown'} is planned${p.at ? ` for ${new Date(p.at * 1000).toLocaleTimeString()}` : ''}.` : '';
    const t = s.timeout;
    if (t && first) {
      $('timeout-ac').value = t.ac;
      $('timeout-dc').value = t.dc;
    }
    const b = s.battery;
    $('battery-now').textContent = b && b.present ? facts({ battery: b })[0] : 'No battery.';
    const dark = s.theme && s.theme.dark === true;
    $('theme-dark').setAttribute('aria-pressed', String(!!s.theme && dark));
    $('theme-light').setAttribute('aria-pressed', String(!!s.theme && !dark));
    const r = s.recycle;
    $('recycle-now').textContent = r ? (r.items ? `${r.items} item${r.items === 1 ? '' : 's'}, ${bytes(r.size)}` : 'Empty.') : '';
    if (settled($('rename')) && (first || !$('rename').value)) $('rename').value = pc.name;
    setSwitch('fast', pc.fast === true);
  }

  function renderOutputs(v) {
    const select = $('output');
    const outs = Array.isArray(v.outputs) ? v.outputs : [];
    const sig = JSON.stringify(outs.map((o) => [o.id, o.name]));
    if (select.dataset.sig !== sig) {
      select.dataset.sig = sig;
      select.replaceChildren(...outs.map((o) => el('option', { value: o.id, text: o.name })));
    }
    if (v.output && settled(select)) select.value = v.output.id;
  }

  function renderScreens(monitors) {
    const box = $('screens');
    const sig = JSON.stringify(monitors.map((m) => [m.index, m.name]));
    if (box.dataset.sig !== sig) {
      box.dataset.sig = sig;
      box.replaceChildren(
        ...monitors.map((m) => {
          const range = el('input', { type: 'range', min: 0, max: 100, step: 1, id: `screen-${m.index}`, 'aria-label': `Brightness of ${m.name || `screen ${m.index + 1}`}` });
          range.dataset.monitor = m.index;
          range.addEventListener('change', guard(() => setBrightness(range)));
          const out = el('output', { for: range.id });
          return el('div', { class: 'line' }, el('span', { class: 'grow', text: m.name || `Screen ${m.index + 1}` }), range, out);
        }),
      );
      if (!monitors.length) box.append(el('p', { class: 'mut', text: 'No screen whose brightness can be changed.' }));
    }
    for (const m of monitors) {
      const range = $(`screen-${m.index}`);
      if (range && settled(range)) {
        range.value = m.level;
        range.nextElementSibling.textContent = `${m.level}%`;
      }
    }
  }

  function renderEthernet(adapters) {
    const box = $('ethernet');
    const sig = JSON.stringify(adapters.map((a) => a.name));
    if (box.dataset.sig !== sig) {
      box.dataset.sig = sig;
      box.replaceChildren(
        ...adapters.map((a, i) => {
          const label = el('span', { class: 'grow', id: `eth-label-${i}`, text: a.name });
          const sw = el('button', { type: 'button', class: 'sw', id: `eth-${i}`, role: 'switch', 'aria-labelledby': label.id, 'aria-checked': 'false' });
          sw.dataset.adapter = a.name;
          sw.addEventListener('click', guard(() => toggle(sw, 'ethernet.set', (on) => ({ adapter: a.name, on }))));
          return el('div', { class: 'line' }, label, sw);
        }),
      );
    }
    adapters.forEach((a, i) => setSwitch(`eth-${i}`, a.enabled !== false));
  }

  // Sends one command to the open PC and shows it pending, then the PC's own
  // answer: its sentence, or its error. Gives the answer, or null when there
  // was none.
  async function run(command, params = {}, { confirm, yes, busy } = {}) {
    const pc = currentPc();
    if (!pc) return null;
    const label = LABELS[command] || command;
    if (!pc.online) {
      say('bad', `${pc.name} is offline (${since(pc.last_seen)}): nothing was sent.`);
      return null;
    }
    if (confirm && !(await confirmed(confirm, yes || label))) return null;
    if (busy) page.busy.add(busy);
    try {
      say('', `${label}: sending…`);
      const queued = await api('POST', `devices/${pc.id}/commands`, { command, params });
      if (!queued.ok) {
        say('bad', queued.message || `${label} was not sent.`);
        return null;
      }
      say('', `${label}: waiting for ${pc.name}…`);
      let c = null;
      for (let i = 0; i < WAIT_STEPS; i++) {
        const r = await api('GET', `commands/${queued.id}?wait=${WAIT_SECONDS}`);
        if (!r.ok) {
          say('bad', r.message || 'The answer could not be read.');
          return null;
        }
        c = r.command;
        if (c.state === 'answered') break;
      }
      if (!c || c.state !== 'answered') {
        say('bad', `${label}: ${pc.name} has not answered yet. Its history will show the answer when it comes.`);
        return null;
      }
      const a = c.answer || {};
      if (a.status && typeof a.status === 'object') page.fresh.set(pc.id, a.status);
      if (a.ok) say('ok', (a.result && a.result.message) || `${label}: done.`);
      else say('bad', a.error || `${label}: the PC could not do it.`);
      return a;
    } finally {
      if (busy) page.busy.delete(busy);
      if (currentId() === pc.id) renderPc(false);
      renderCards();
    }
  }

  function toggle(sw, command, params) {
    const on = sw.getAttribute('aria-checked') !== 'true';
    sw.setAttribute('aria-checked', String(on));
    return run(command, params(on), { busy: sw.id }).then((a) => {
      if (!a || !a.ok) sw.setAttribute('aria-checked', String(!on));
    });
  }

  function setBrightness(range) {
    const level = Number(range.value);
    range.nextElementSibling.textContent = `${level}%`;
    return run('brightness.set', { level, monitor: Number(range.dataset.monitor) }, { busy: range.id });
  }

  function minutes(id) {
    const text = $(id).value.trim();
    if (!/^\d{1,3}$/.test(text) || Number(text) > 300) return null;
    return Number(text);
  }

  // ---- Wi-Fi ------------------------------------------------------------------

  async function scan() {
    const a = await run('wifi.scan');
    if (!a || !a.ok) return;
    const networks = (a.result && a.result.networks) || [];
    if (a.ok) say('ok', networks.length ? `${networks.length} network${networks.length === 1 ? '' : 's'} in reach.` : 'No network in reach.');
    $('networks').replaceChildren(
      ...networks.map((n, i) => {
        const name = n.ssid || 'Hidden network';
        const about = [`${n.signal}%`, n.secure ? 'secured' : 'open', n.saved ? 'saved' : ''].filter(Boolean).join(', ');
        const li = el('li', {}, el('div', { class: 'grow' }, el('strong', { text: name }), el('div', { class: 'mut', text: about })));
        if (n.connected) li.append(el('span', { class: 'tag ok', text: 'Connected' }));
        else if (n.ssid) {
          const join = el('button', { type: 'button', class: 'btn sm', text: 'Join', 'aria-label': `Join ${name}` });
          join.addEventListener('click', guard(() => (n.secure ? askPassword(li, n, i) : connect(n.ssid, ''))));
          li.append(join);
        }
        return li;
      }),
    );
  }

  // The password goes into the command's body and nowhere else; the field is
  // emptied as soon as it has been sent.
  function askPassword(li, n, i) {
    if (li.querySelector('form')) return li.querySelector('input').focus();
    const id = `wifi-pass-${i}`;
    const input = el('input', { type: 'password', id, autocomplete: 'off', maxLength: 63 });
    const form = el(
      'form',
      { class: 'join', method: 'post', noValidate: true },
      el('label', { class: 'f', for: id, text: n.saved ? `Password for ${n.ssid} (empty: the saved one)` : `Password for ${n.ssid}` }),
      input,
      el('div', { class: 'btns' }, el('button', { type: 'submit', class: 'btn sm pri', text: 'Join' }), el('button', { type: 'button', class: 'btn sm', text: 'Cancel' })),
    );
    form.querySelector('button[type=button]').addEventListener('click', () => form.remove());
    form.addEventListener(
      'submit',
      guard(async (e) => {
        e.preventDefault();
        const password = input.value;
        input.value = '';
        if (!password && !n.saved) {
          say('bad', `Type the password of ${n.ssid}.`);
          return;
        }
        form.remove();
        await connect(n.ssid, password);
      }),
    );
    li.classList.add('wrap');
    li.append(form);
    input.focus();
  }

  async function connect(ssid, password) {
    const a = await run('wifi.connect', { ssid, password });
    if (a && a.ok) $('networks').replaceChildren();
  }

  // ---- apps -------------------------------------------------------------------

  async function listApps() {
    const a = await run('apps.list');
    if (!a || !a.ok) return;
    const apps = (a.result && a.result.apps) || [];
    say('ok', apps.length ? `${apps.length} app${apps.length === 1 ? '' : 's'} running.` : 'No app is running.');
    $('apps').replaceChildren(
      ...apps.map((app) => {
        const li = el('li', {}, el('div', { class: 'grow' }, el('strong', { text: app.title || app.name }), el('div', { class: 'mut', text: app.name })));
        const close = el('button', { type: 'button', class: 'btn sm', text: 'Close', 'aria-label': `Close ${app.title || app.name}` });
        close.addEventListener(
          'click',
          guard(async () => {
            const r = await run('app.close', { pid: app.pid }, { confirm: `Close ${app.title || app.name}? Work not saved in it may be lost.`, yes: 'Close' });
            if (r && r.ok) li.remove();
          }),
        );
        li.append(close);
        return li;
      }),
    );
  }

  // ---- this PC on the website ---------------------------------------------------

  async function change(body) {
    const pc = currentPc();
    if (!pc) return null;
    const r = await api('PATCH', `devices/${pc.id}`, body);
    if (!r.ok) {
      say('bad', r.message);
      return null;
    }
    const i = page.devices.findIndex((d) => d.id === pc.id);
    if (i >= 0) page.devices[i] = r.device;
    renderPc(false);
    renderCards();
    return r.device;
  }

  async function showHistory(more) {
    const pc = currentPc();
    if (!pc) return;
    const before = more && page.historyBefore ? `&before=${page.historyBefore}` : '';
    const r = await api('GET', `devices/${pc.id}/history?limit=20${before}`);
    if (!r.ok) return say('bad', r.message);
    const items = r.commands.map((c) => {
      const a = c.answer;
      let answer = c.state === 'answered' ? '' : c.state === 'sent' ? 'Taken by the PC, no answer yet' : 'Waiting for the PC';
      if (a) answer = a.ok ? (a.result && a.result.message) || 'Done' : a.error || 'Failed';
      const when = parseTime(c.queued_at);
      return el(
        'li',
        {},
        el('strong', { text: LABELS[c.command] || c.command }),
        el('div', { class: `${a && !a.ok ? 'err' : ''}`, text: answer }),
        el('div', { class: 'mut when', text: [c.origin, when && new Date(when).toLocaleString()].filter(Boolean).join(', ') }),
      );
    });
    if (!more) $('history').replaceChildren();
    $('history').append(...items);
    if (!more && !items.length) $('history').append(el('li', { class: 'mut', text: 'Nothing sent to this PC yet.' }));
    page.historyBefore = r.next_before;
    $('history-more').hidden = !r.next_before;
  }

  // ---- API keys -----------------------------------------------------------------

  async function loadKeys() {
    const r = await api('GET', 'keys');
    if (!r.ok) return say('bad', r.message);
    $('no-keys').hidden = r.keys.length > 0;
    $('keys').replaceChildren(
      ...r.keys.map((k) => {
        const name = k.label || `Key ${k.id}`;
        const created = parseTime(k.created);
        const revoke = el('button', { type: 'button', class: 'btn sm danger', text: 'Revoke', 'aria-label': `Revoke ${name}` });
        revoke.addEventListener(
          'click',
          guard(async () => {
            if (!(await confirmed(`Revoke ${name}? Scripts using it stop working.`, 'Revoke'))) return;
            const d = await api('DELETE', `keys/${k.id}`);
            if (!d.ok) return say('bad', d.message);
            say('ok', `${name} is revoked.`);
            await loadKeys();
          }),
        );
        return el('li', {}, el('div', { class: 'grow' }, el('strong', { text: name }), el('div', { class: 'mut', text: created ? `Created ${new Date(created).toLocaleString()}` : '' })), revoke);
      }),
    );
  }

  async function addKey() {
    const r = await api('POST', 'keys', { label: $('key-label').value.trim() });
    if (!r.ok) return say('bad', r.message);
    $('key-label').value = '';
    $('key-value').textContent = r.key;
    $('key-new').hidden = false;
    await loadKeys();
  }

  // ---- updates ------------------------------------------------------------------

  function renderUpdatePcs() {
    const box = $('update-pcs');
    const ticked = new Set([...box.querySelectorAll('input:checked')].map((i) => Number(i.value)));
    const legend = box.querySelector('legend');
    box.replaceChildren(
      legend,
      ...(page.devices || []).map((pc) => {
        const id = `update-pc-${pc.id}`;
        const box2 = el('input', { type: 'checkbox', id, value: pc.id, checked: ticked.has(pc.id) });
        const offer = pc.update ? ` (offered: ${pc.update.version})` : '';
        return el('div', { class: 'line' }, box2, el('label', { for: id, text: `${pc.name}, Voskari ${pc.app_version || '?'}${offer}` }));
      }),
    );
  }

  function chosenPcs() {
    return [...$('update-pcs').querySelectorAll('input:checked')].map((i) => Number(i.value));
  }

  async function offerUpdate(e) {
    e.preventDefault();
    const file = $('update-file').files[0];
    const version = $('update-version').value.trim();
    const devices = chosenPcs();
    const out = $('update-result');
    out.className = 'err';
    if (!file || !version || !devices.length) {
      out.textContent = 'Choose the program file, its version and at least one PC.';
      return;
    }
    out.className = '';
    out.textContent = 'Uploading…';
    const stored = await api('POST', 'files', file);
    if (!stored.ok) {
      out.className = 'err';
      out.textContent = stored.message;
      return;
    }
    const r = await api('POST', 'updates', {
      devices,
      file: stored.file,
      version,
      notes: $('update-notes').value,
      auto: $('update-auto').getAttribute('aria-checked') === 'true',
    });
    out.className = r.ok ? '' : 'err';
    out.textContent = r.ok ? `Version ${version} is offered to ${devices.length} PC${devices.length === 1 ? '' : 's'}.` : r.message;
    if (r.ok) poll();
  }

  async function withdrawUpdate() {
    const devices = chosenPcs();
    const out = $('update-result');
    if (!devices.length) {
      out.className = 'err';
      out.textContent = 'Choose at least one PC.';
      return;
    }
    const r = await api('POST', 'updates', { devices, withdraw: true });
    out.className = r.ok ? '' : 'err';
    out.textContent = r.ok ? 'The offer is withdrawn.' : r.message;
    if (r.ok) poll();
  }

  // ---- wiring -------------------------------------------------------------------

  function wire() {
    // The screens live in the address's fragment: the skip link moves the
    // focus without changing it.
    $('skip').addEventListener('click', (e) => {
      e.preventDefault();
      $('main').focus();
    });
    on('signin-form', 'submit', submitSignIn);
    on('signup-form', 'submit', submitSignUp);
    on('to-signup', 'click', () => {
      $('signin-form').hidden = true;
      $('signup-offer').hidden = true;
      $('signup-form').hidden = false;
      $('signup-email').focus();
    });
    on('to-signin', 'click', showSignIn);
    on('signout', 'click', async () => {
      await api('POST', 'logout');
      signedOut('');
    });
    window.addEventListener('hashchange', guard(route));
    document.addEventListener(
      'visibilitychange',
      guard(() => {
        if (!document.hidden && page.user) poll();
      }),
    );

    on('pair', 'click', pair);
    on('pair-close', 'click', closePair);
    $('pair-dialog').addEventListener('close', () => clearInterval(page.pairTimer));

    on('refresh', 'click', () => run('status.refresh'));
    on('volume', 'input', () => ($('volume-out').textContent = `${$('volume').value}%`));
    on('volume', 'change', () => run('volume.set', { level: Number($('volume').value) }, { busy: 'volume' }));
    on('quieter', 'click', () => run('volume.step', { delta: -10 }));
    on('louder', 'click', () => run('volume.step', { delta: 10 }));
    on('mute', 'click', () => toggle($('mute'), 'volume.mute', (mute) => ({ mute })));
    on('output', 'change', () => run('audio.output', { id: $('output').value }, { busy: 'output' }));
    on('mic', 'click', () => toggle($('mic'), 'mic.mute', (mute) => ({ mute })));
    on('wifi-radio', 'click', () => toggle($('wifi-radio'), 'wifi.radio', (on_) => ({ on: on_ })));
    on('bluetooth', 'click', () => toggle($('bluetooth'), 'bluetooth.radio', (on_) => ({ on: on_ })));
    on('wifi-scan', 'click', scan);
    on('wifi-disconnect', 'click', () => run('wifi.disconnect', {}, { confirm: 'Disconnect the PC from Wi-Fi? If Wi-Fi is its only connection, it goes offline.', yes: 'Disconnect' }));

    on('lock', 'click', () => run('power.lock'));
    on('sleep', 'click', () => run('power.sleep', {}, { confirm: `Put ${currentPc()?.name} to sleep? It goes offline until it wakes.`, yes: 'Sleep' }));
    on('hibernate', 'click', () => run('power.hibernate', {}, { confirm: `Hibernate ${currentPc()?.name}? It goes offline until it is started.`, yes: 'Hibernate' }));
    on('screen-off', 'click', () => run('display.off'));
    const plan = (restart) => {
      const delay = Number($('delay').value);
      const what = restart ? 'Restart' : 'Shut down';
      return run(restart ? 'power.restart' : 'power.shutdown', { delay }, { confirm: `${what} ${currentPc()?.name} ${delayWords(delay)}? Work not saved on it may be lost.`, yes: what });
    };
    on('shutdown', 'click', () => plan(false));
    on('restart', 'click', () => plan(true));
    on('cancel-shutdown', 'click', () => run('power.cancel'));

    on('timeout-set', 'click', () => {
      const ac = minutes('timeout-ac');
      const dc = minutes('timeout-dc');
      if (ac === null || dc === null) return say('bad', 'Type whole minutes from 0 to 300 for both.');
      return run('display.timeout', { ac, dc });
    });
    on('battery-health', 'click', () => run('battery.health'));
    document.querySelectorAll('[data-key]').forEach((b) => b.addEventListener('click', guard(() => run('media.key', { key: b.dataset.key }))));
    on('theme-dark', 'click', () => run('theme.set', { mode: 'dark' }));
    on('theme-light', 'click', () => run('theme.set', { mode: 'light' }));
    on('find', 'click', () => run('pc.find', { seconds: Number($('find-seconds').value) }));
    on('message-send', 'click', async () => {
      const text = $('message').value.trim();
      if (!text) return say('bad', 'Write a message of up to 300 characters.');
      const a = await run('message.show', { text });
      if (a && a.ok) $('message').value = '';
    });
    on('clip-send', 'click', async () => {
      const text = $('clip').value;
      if (!text) return say('bad', 'Write the text to copy (up to 5000 characters).');
      const a = await run('clipboard.set', { text });
      if (a && a.ok) $('clip').value = '';
    });
    on('url-open', 'click', () => {
      const url = $('url').value.trim();
      if (!/^https?:\/\/\S+$/i.test(url)) return say('bad', 'Type a web address starting with http:// or https://.');
      return run('url.open', { url });
    });
    on('settings-open', 'click', () => run('open.settings', { page: $('settings-page').value }));
    on('taskmgr', 'click', () => run('open.taskmgr'));
    on('apps-list', 'click', listApps);
    on('recycle', 'click', () => run('recycle.empty', {}, { confirm: `Empty the Recycle Bin of ${currentPc()?.name}? What is in it is deleted for good.`, yes: 'Empty' }));

    on('rename-save', 'click', async () => {
      const d = await change({ name: $('rename').value.trim() });
      if (d) {
        $('rename').value = d.name;
        say('ok', `Renamed to ${d.name}.`);
      }
    });
    on('fast', 'click', async () => {
      const fast = $('fast').getAttribute('aria-checked') !== 'true';
      const d = await change({ fast });
      if (!d) return;
      // The switch has the focus, so the refresh leaves it alone: set here.
      $('fast').setAttribute('aria-checked', String(d.fast === true));
      say('ok', d.fast ? 'Fast mode is on.' : 'Fast mode is off.');
    });
    on('unlink', 'click', async () => {
      const pc = currentPc();
      if (!pc) return;
      if (!(await confirmed(`Unlink ${pc.name}? It stops taking commands until it is paired again.`, 'Unlink'))) return;
      const r = await api('DELETE', `devices/${pc.id}`);
      if (!r.ok) return say('bad', r.message);
      page.devices = page.devices.filter((d) => d.id !== pc.id);
      // Routed here rather than by the hash change, which would come after
      // the sentence below and clear it.
      history.pushState(null, '', '#/pcs');
      route();
      say('ok', `${pc.name} is unlinked.`);
    });
    on('history-show', 'click', () => showHistory(false));
    on('history-more', 'click', () => showHistory(true));

    on('key-add', 'click', addKey);
    on('update-form', 'submit', offerUpdate);
    on('update-withdraw', 'click', withdrawUpdate);
    on('update-auto', 'click', () => {
      const sw = $('update-auto');
      sw.setAttribute('aria-checked', String(sw.getAttribute('aria-checked') !== 'true'));
    });
  }

  async function start() {
    wire();
    const s = await api('GET', 'session');
    page.signup = s.signup === true;
    if (s.ok) signedIn(s.user, s.csrf);
    else showSignIn();
  }

  start().catch((err) => say('bad', `The page could not start: ${err.message}`));
})();
