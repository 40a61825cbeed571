#!/usr/bin/env node
// Runs the kit as built into dist/ by `npm run build -w @civora/publisher` (scripts/setup.sh
// builds it too), with plain Node.
import { existsSync } from 'node:fs';

const built = new URL('../dist/cli.js', import.meta.url);
if (!existsSync(built)) {
  console.error(
    'civora-publish : le kit n’est pas construit ; lancez « npm run build -w @civora/publisher » ' +
      'à la racine du dépôt.',
  );
  process.exit(1);
}
const { main } = await import(built.href);
process.exitCode = await main(process.argv.slice(2));
