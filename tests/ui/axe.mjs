// Accessibility checks with axe-core (from the locked packages): run on the
// screen a page shows, they fail on any violation of impact serious or
// critical, naming each rule and the elements that break it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// The violations of impact serious or critical on what `page` shows now.
export async function axeViolations(page) {
  // A page whose policy forbids inline script still runs what the test
  // evaluates: it comes through the debugging protocol, not the page.
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) {
    await page.evaluate(AXE_SOURCE);
  }
  const result = await page.evaluate(async () =>
    window.axe.run(document, { resultTypes: ['violations'] }),
  );
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => ({
      rule: v.id,
      impact: v.impact,
      help: v.help,
      targets: v.nodes.map((n) => n.target.join(' ')),
    }));
}

// Fails when the screen has a serious or critical violation; `screen` names it.
export async function assertAccessible(page, screen) {
  const found = await axeViolations(page);
  assert.deepEqual(found, [], `${screen}: ${JSON.stringify(found, null, 1)}`);
}
