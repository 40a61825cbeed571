// The many-sites document server in a child process: what a measurement uses, so that answering
// the reads does not take the reading loops' processor as sites far away would not.
import { startFixture, type ChildFixture } from './childProcess';

export interface DocumentServerProcess extends ChildFixture {
  origin: string;
  ca: string;
}

export async function startDocumentServerProcess(): Promise<DocumentServerProcess> {
  const child = await startFixture('documentServerProcess.fixture.ts', null);
  const { origin, ca } = JSON.parse(child.ready) as { origin: string; ca: string };
  return { ...child, origin, ca };
}
