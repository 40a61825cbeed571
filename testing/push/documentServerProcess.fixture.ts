// Many authorities' sites in a process of their own, for measurements: every
// https://localhost:<port>/<segment>/app/alerts.json is a document without alerts, with an ETag,
// answered 304 when asked with it. Prints its origin and certificate authority as one JSON line,
// then serves until it is ended.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { alertsDocument, startDocumentServer } from './documentServer';

const folder = await mkdtemp(join(tmpdir(), 'document-server-'));
const server = await startDocumentServer(folder, {
  record: false,
  fallback: alertsDocument(() => ({ items: [] })),
});
console.log(JSON.stringify({ origin: server.origin, ca: server.ca }));
process.once(
  'SIGTERM',
  () =>
    void server
      .close()
      .then(() => rm(folder, { recursive: true, force: true }))
      .then(() => process.exit(0)),
);
