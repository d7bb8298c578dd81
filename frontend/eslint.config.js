import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import moduleFace from './eslint/module-face.js';

export default ts.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...ts.configs.recommended,
  ...svelte.configs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { kivo: { rules: { 'module-face': moduleFace } } },
    rules: {
      // Song titles, file names and error texts come from outside: never parse them as HTML.
      'svelte/no-at-html-tags': 'error',
      'kivo/module-face': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
    },
  },
  {
    // The page writes to the console only through its logger, which also reaches the program's log.
    files: ['src/**'],
    ignores: ['src/lib/page-log.ts', 'src/**/*.test.ts'],
    rules: { 'no-console': 'error' },
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts'],
    languageOptions: { parserOptions: { parser: ts.parser, extraFileExtensions: ['.svelte'] } },
    // The type check finds undefined names, DOM types among them, which this rule cannot see.
    rules: { 'no-undef': 'off' },
  },
);
