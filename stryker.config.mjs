// make mutate: StrykerJS over the page's scripts, against the Node tests of
// the engine and the rules and the Chromium tests of the built document.
// The page tests load build/page/cadrix.html, so the sandbox builds it once
// from the instrumented sources and every mutant is switched on at run time
// (tests/support/mutation.mjs). MUTATE_TESTS=engine runs the Node tests alone,
// a pass of a minute or two.
const engineTests = ['tests/engine/*.test.mjs'];
const pageTests = ['tests/page/*.test.mjs'];

export default {
  testRunner: 'tap',
  plugins: ['@stryker-mutator/tap-runner'],
  mutate: ['page/engine.js', 'page/archive.js', 'page/rules.js', 'page/controller.js'],
  tap: {
    testFiles: process.env.MUTATE_TESTS === 'engine' ? engineTests : [...engineTests, ...pageTests],
    nodeArgs: ['-r', '{{hookFile}}', '{{testFile}}'],
  },
  buildCommand: 'node scripts/mutation-build.mjs',
  coverageAnalysis: 'perTest',
  // The browser tests start Chromium per file; the machine's cores are shared.
  concurrency: Number(process.env.MUTATE_CONCURRENCY ?? 4),
  timeoutMS: 60000,
  // The first run goes through every page test file, about four minutes on an idle machine.
  dryRunTimeoutMinutes: 30,
  ignorePatterns: ['build', 'dist', '.node', 'launcher', 'third_party', 'tests/launcher', 'reports'],
  reporters: ['json', 'html', 'clear-text', 'progress'],
  jsonReporter: { fileName: 'build/mutation/mutation.json' },
  htmlReporter: { fileName: 'build/mutation/mutation.html' },
  tempDirName: 'build/stryker-tmp',
  cleanTempDir: true,
};
