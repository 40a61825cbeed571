#!/usr/bin/env node
// Runs the publishing kit's TypeScript sources as they are, through tsx.
import { register } from 'tsx/esm/api';

register();
const { main } = await import('../cli.ts');
process.exitCode = await main(process.argv.slice(2));
