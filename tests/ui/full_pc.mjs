// A PC with every capability and a known status, as the page is shown it: the
// agent offers only the controls built so far, and the simulated laptop reports
// only part of the status, so these fill in the rest over the agent's real replies.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { REPO } from './harness.mjs';

export const ALL_CAPS = [
  'volume', 'audio_out', 'brightness', 'wifi', 'bluetooth', 'power',
  'hibernate', 'media', 'mic', 'theme', 'display_off', 'recycle',
];

// The simulated laptop's own outputs, so that choosing one really changes it.
export const OUTPUTS = JSON.parse(readFileSync(join(REPO, 'sim', 'laptop.json'), 'utf8')).sound?.outputs ?? [
  { id: 'out-speakers', name: 'Speakers' },
  { id: 'out-headphones', name: 'Headphones' },
];

export const SHOWN = {
  volume: { level: 40, muted: false, output: OUTPUTS[0], outputs: OUTPUTS },
  network: { ip: '192.0.2.10' },
  mic: { present: true, muted: false },
  theme: { dark: false },
  recycle: { items: 3, size: 5242880 },
  power: { pending: null },
};

export class FullPc {
  shown = SHOWN; // laid over the agent's status; a test may change it
  #last = {};

  // Lays `shown` over a reply's status (the last real one when the reply has
  // none) and, for state replies, adds every capability.
  dress(reply, { caps }) {
    if (reply.status && typeof reply.status === 'object') this.#last = reply.status;
    reply.status = { ...(reply.status ?? this.#last), ...this.shown };
    if (caps) reply.caps = [...new Set([...(reply.caps ?? []), ...ALL_CAPS])];
  }

  // Every state reply carries the dressed status, so a change to `shown`
  // reaches the page with its next poll.
  async routeState(page) {
    await page.route(
      (u) => u.pathname === '/api/state',
      async (route) => {
        const response = await route.fetch();
        const json = await response.json();
        this.dress(json, { caps: true });
        await route.fulfill({ response, json });
      },
    );
  }
}
