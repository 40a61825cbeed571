// Lint gate of the page, the kit and their tests. Beyond the recommended rules, the import
// rules keep the layout honest: no cycles, sources never lean on test support or developer
// tools, and the page never pulls in the publishing kit (it would ship Node code to residents).
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import svelte from 'eslint-plugin-svelte';
import importX from 'eslint-plugin-import-x';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import globals from 'globals';
import svelteConfig from './svelte.config.js';

const testFiles = ['**/*.test.ts', '**/*.bench.ts', 'e2e/**', 'testing/**'];

export default tseslint.config(
  {
    ignores: [
      'dist/',
      'dist-desktop/',
      'build/',
      'host/',
      'node_modules/',
      'test-results/',
      '**/dist/',
    ],
  },
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  svelte.configs.recommended,
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      parserOptions: {
        projectService: true,
        extraFileExtensions: ['.svelte'],
        tsconfigRootDir: import.meta.dirname,
      },
    },
    plugins: { 'import-x': importX },
    settings: {
      // Without the extensions and parsers, the cycle rule cannot follow TypeScript imports and
      // silently finds nothing. Components are left out of the search: none imports a module
      // that imports it back, and following them would need the Svelte parser set up again.
      'import-x/extensions': ['.ts', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts'] },
      'import-x/ignore': ['\\.svelte$'],
      'import-x/resolver-next': [createTypeScriptImportResolver()],
    },
    rules: {
      'import-x/no-cycle': 'error',
      'import-x/no-self-import': 'error',
      'import-x/no-useless-path-segments': 'error',
      // A fake or an interface implementation is often async without awaiting anything.
      '@typescript-eslint/require-await': 'off',
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_' },
      ],
    },
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts'],
    languageOptions: {
      parserOptions: { parser: tseslint.parser, svelteConfig },
    },
  },
  {
    // Tests read parsed JSON and fakes' records field by field: a wrong guess fails the assertion
    // that follows, so the any-tracking rules would only ask for casts there.
    files: testFiles,
    rules: {
      '@typescript-eslint/no-unsafe-argument': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
    },
  },
  {
    // WebdriverIO's chainable element queries are thenables that its types do not declare.
    files: ['e2e/desktop/**'],
    rules: { '@typescript-eslint/await-thenable': 'off' },
  },
  {
    files: ['**/*.js', '**/*.mjs', '**/*.cjs'],
    extends: [tseslint.configs.disableTypeChecked],
  },
  {
    files: ['web/**', 'documents/**', 'publisher/**'],
    ignores: testFiles,
    rules: {
      'import-x/no-restricted-paths': [
        'error',
        {
          zones: [
            {
              target: ['web', 'documents', 'publisher'],
              from: ['testing', 'e2e', 'tools'],
              message: 'Sources never import test support or developer tools.',
            },
            {
              target: 'web',
              from: 'publisher',
              message: 'The page never imports the publishing kit.',
            },
            {
              target: 'documents',
              from: ['web', 'publisher'],
              message: 'The document rules stand on their own.',
            },
            // The registry wing: the page's side and the worker's each stand on what both share
            // (the messages between them, the preparation that runs on either thread), and
            // neither imports the other; the step runners and the picker's index know no wing.
            {
              target: 'web/lib/registry/*.ts',
              from: 'web/lib/registry/worker',
              message: 'The page starts the registry worker by its address and imports none of it.',
            },
            {
              target: 'web/lib/registry/worker',
              from: 'web',
              except: [
                './lib/registry/worker',
                './lib/registry/prepare',
                './lib/registry/messages.ts',
                './lib/steps',
                './lib/picker',
              ],
              message: 'The registry worker loads nothing of the page.',
            },
            {
              target: 'web/lib/registry/prepare',
              from: 'web/lib/registry',
              except: ['./prepare', './messages.ts'],
              message: 'Registry preparation runs on either thread: it imports neither side.',
            },
            {
              target: 'web/lib/registry/messages.ts',
              from: 'web/lib/registry',
              except: ['./messages.ts'],
              message: 'What crosses between the threads depends on neither side.',
            },
            {
              target: 'web/lib/picker',
              from: 'web',
              except: ['./lib/picker', './lib/steps'],
              message: "The picker's index and row window know nothing of the page around them.",
            },
            {
              target: 'web/lib/steps',
              from: 'web',
              except: ['./lib/steps'],
              message: 'The step runners know nothing of the work they run.',
            },
          ],
        },
      ],
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/*.test', '**/*.test.ts', '**/*.bench', '**/*.bench.ts'],
              message: 'Sources never import tests.',
            },
          ],
        },
      ],
    },
  },
);
