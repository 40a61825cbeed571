// The fake push service in a child process: what a measurement uses, so that serving the pushes
// does not take the sender's processor as a real push service, far away, would not.
import { startFixture, type ChildFixture } from './childProcess';
import type { FakePushOptions } from './fakePushService';

export interface FakePushProcess extends ChildFixture {
  origin: string;
  ca: string;
}

export async function startFakePushProcess(options: FakePushOptions): Promise<FakePushProcess> {
  const child = await startFixture('fakePushProcess.fixture.ts', options);
  const { origin, ca } = JSON.parse(child.ready) as { origin: string; ca: string };
  return { ...child, origin, ca };
}
