// A `push worker` in a process of its own, for tests that run several and kill one: started with
// the options given as JSON in its argument, it prints its name once started and runs until it
// is ended.
import { runWorker, type WorkerProcessOptions } from '../../publisher/push/worker';

const worker = await runWorker(JSON.parse(process.argv[2]!) as WorkerProcessOptions);
console.log(worker.worker);
process.once('SIGTERM', () => void worker.stop().then(() => process.exit(0)));
