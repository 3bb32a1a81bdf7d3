// A mutation run (make mutate, stryker.config.mjs) switches one mutant on
// through a global of Node's that the runner's hook makes in every test
// process, and counts which mutants each test file reached in it. The page's
// scripts run in vm contexts and in Chromium, each with globals of its own:
// these hand them the run's state. Outside a run both do nothing.
const namespace = process.env.STRYKER_NAMESPACE ?? '__stryker__';
const activeMutant = process.env.__STRYKER_ACTIVE_MUTANT__;

const run = () => globalThis[namespace];

/** The globals a vm context needs to share the run's state. */
export function mutationGlobals() {
  const state = run();
  if (!state) return {};
  // The instrumented scripts read the mutant from process.env, which a context lacks.
  state.activeMutant ??= activeMutant;
  return { [namespace]: state };
}

function covered(id) {
  const coverage = run().mutantCoverage ??= { static: {}, perTest: {} };
  coverage.static[id] = (coverage.static[id] ?? 0) + 1;
}

/**
 * Has every page of a browser context share the run's mutant, and report
 * each mutant it reaches as it first reaches it (a page's own count would be
 * lost with the page).
 * @param {import('playwright-core').BrowserContext} context
 */
export async function followMutation(context) {
  if (!run()) return;
  await context.exposeBinding('__mutantReached', (_, id) => covered(id));
  await context.addInitScript(({ namespace, activeMutant }) => {
    const reached = new Proxy({}, {
      set(counts, id, count) {
        if (!(id in counts)) window.__mutantReached(id);
        counts[id] = count;
        return true;
      },
    });
    window[namespace] = { activeMutant, mutantCoverage: { static: reached, perTest: {} } };
  }, { namespace, activeMutant });
}
