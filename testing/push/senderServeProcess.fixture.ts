// `push serve` or `push worker` in a process of its own, as the command line composes them, but
// allowed to reach the test's servers on loopback: started with {command, options} as JSON in its
// argument, it prints {listen, worker} as one JSON line once started and runs until it is ended.
import { servePush, type PushServeOptions } from '../../publisher/serve/pushServer';
import { serveWorker, type WorkerServeOptions } from '../../publisher/serve/workerServer';

const { command, options } = JSON.parse(process.argv[2]!) as
  | { command: 'serve'; options: PushServeOptions }
  | { command: 'worker'; options: WorkerServeOptions };
const running =
  command === 'serve'
    ? await servePush(options).then((served) => ({
        ready: { listen: served.listen, publicKey: served.publicKey },
        stop: () => served.stop(),
      }))
    : await serveWorker(options).then((served) => ({
        ready: { listen: served.listen, worker: served.worker.worker },
        stop: () => served.stop(),
      }));
console.log(JSON.stringify(running.ready));
process.once('SIGTERM', () => void running.stop().then(() => process.exit(0)));
