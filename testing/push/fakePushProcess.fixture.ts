// The fake push service in a process of its own: prints its origin and certificate authority as
// one JSON line, then serves until it is ended.
import { startFakePushService, type FakePushOptions } from './fakePushService';

const service = await startFakePushService(JSON.parse(process.argv[2]!) as FakePushOptions);
console.log(JSON.stringify({ origin: service.origin, ca: service.ca }));
process.once('SIGTERM', () => void service.close().then(() => process.exit(0)));
