// The alert sender in a process of its own, for tests that kill it: started with the options
// given as JSON in its argument, it prints one line once started and runs until it is ended.
import { startSender, type SenderOptions } from '../../publisher/push/sender';

const options = JSON.parse(process.argv[2]!) as SenderOptions;
const sender = await startSender(options);
console.log('started');
process.once('SIGTERM', () => void sender.stop().then(() => process.exit(0)));
