// The alert sender in a child process, so that a test can kill it mid-work.
import type { SenderOptions } from '../../publisher/push/sender';
import { startFixture, type ChildFixture } from './childProcess';

export function startSenderProcess(options: SenderOptions): Promise<ChildFixture> {
  return startFixture('senderProcess.fixture.ts', options);
}
