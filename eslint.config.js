// One lint for the web UI, its browser and shell harnesses and the benchmarks' page scripts. Run with
// --max-warnings=0 (scripts/lint.sh): a warning nobody has to fix is noise that hides the next one.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// Each folder of the web UI is a feature (calendar's folders each are one) that shows the rest only what its
// index.ts exports; reaching past it ties the importer to files the feature is free to split, merge or rename.
// Style sheets are the exception: a component pulls in its own.
const featurePatterns = [
  {
    regex: '^(\\.\\./)+(?!calendar/[^/]+$)[^./][^/]*/(?!.*\\.css$)',
    message: "Import another feature through its folder's index.ts, never one of its files.",
  },
  {
    regex: '^\\./[^/]+/(?!.*\\.css$)',
    message: "Import a feature through its folder's index.ts, never one of its files.",
  },
];

// The helpers in testing/ (loopback servers, fixtures, a recording bridge) are for tests; the app never ships them.
const testingPattern = {
  regex: '(^|/)testing(/|$)',
  message: 'testing/ holds helpers for tests only; the app itself never imports them.',
};

export default tseslint.config(
  { ignores: ['**/node_modules/**', '**/dist/**', 'build*/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    // `const { dropped: _dropped, ...kept } = value` is how the code leaves a field out of a copy.
    rules: { '@typescript-eslint/no-unused-vars': ['error', { ignoreRestSiblings: true }] },
  },
  {
    files: ['desktop/src/**/*.{ts,tsx,js}'],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'no-restricted-imports': ['error', { patterns: featurePatterns }],
    },
  },
  {
    files: ['desktop/src/testing/**/*.js', '*.ts', 'desktop/*.ts'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Node drives these, but the functions they hand to page.evaluate run inside the page.
    files: ['e2e/**/*.{js,mjs}', 'bench/**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['desktop/src/**/*.{ts,tsx,js}'],
    ignores: ['desktop/src/**/*.test.{ts,tsx}', 'desktop/src/testing/**', 'desktop/src/test-setup.ts'],
    rules: { 'no-restricted-imports': ['error', { patterns: [...featurePatterns, testingPattern] }] },
  },
);
