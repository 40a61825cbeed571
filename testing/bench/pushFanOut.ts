// How fast the alert sender pushes one alert to many subscribers: 10,000 subscriptions to a push
// service on loopback (in a process of its own, though on the same processors), timed from the moment the alert is written to the last push accepted. Prints the rate beside
// the goal (100,000 subscribers in at most 60 s), and adds it to the bench summary when run by
// scripts/bench.sh.
import { appendFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSender } from '../../publisher/push/sender';
import { startFakePushProcess } from '../push/fakePushProcess';
import { testSubscription } from '../push/fakePushService';
import { alertItem, makeTestSite } from '../push/testSite';

const SUBSCRIBERS = 10_000;
const GOAL_SUBSCRIBERS = 100_000;
const GOAL_SECONDS = 60;

console.log('=== alert sender: one alert to 10,000 subscribers of a local push service');
const folder = await mkdtemp(join(tmpdir(), 'bench-push-'));
const fake = await startFakePushProcess({ bench: true });
try {
  const { site, writeItems } = await makeTestSite(folder, 'mairie');
  let accepted = 0;
  let finished: () => void = () => {};
  const allAccepted = new Promise<void>((resolve) => (finished = resolve));
  const sender = await startSender({
    dataDir: join(folder, 'data'),
    sites: [site],
    contact: 'mailto:mairie@mairie.example',
    allowLoopback: true,
    extraCa: [fake.ca],
    onStep: (_delivery, step) => {
      if (step.kind === 'accepted' && ++accepted === SUBSCRIBERS) finished();
    },
  });
  for (let index = 0; index < SUBSCRIBERS; index += 1) {
    await sender.subscribe('mairie', testSubscription(`${fake.origin}/push/${index}`).body);
  }
  const started = performance.now();
  const cpuBefore = process.cpuUsage();
  await writeItems([
    alertItem(1, {
      title: 'Orage',
      text: 'Restez chez vous.',
      level: 'urgent',
      start: new Date().toISOString(),
    }),
  ]);
  await allAccepted;
  const seconds = (performance.now() - started) / 1000;
  const cpu = process.cpuUsage(cpuBefore);
  // What the sender's own work costs, whatever else the machine runs meanwhile.
  const cpuPerPush = (cpu.user + cpu.system) / 1000 / SUBSCRIBERS;
  await sender.stop();
  const rate = SUBSCRIBERS / seconds;
  const projected = GOAL_SUBSCRIBERS / rate;
  const goalRate = GOAL_SUBSCRIBERS / GOAL_SECONDS;
  console.log(
    `${SUBSCRIBERS} pushes in ${seconds.toFixed(1)} s: ${Math.round(rate)} pushes/s, ` +
      `${GOAL_SUBSCRIBERS} subscribers in about ${Math.round(projected)} s ` +
      `(goal: at most ${GOAL_SECONDS} s, ${Math.round(goalRate)} pushes/s); ` +
      `the sender's processor time: ${cpuPerPush.toFixed(2)} ms a push, ` +
      `${Math.round(1000 / cpuPerPush)} pushes/s on one free core`,
  );
  if (process.env.CIVORA_BENCH_SUMMARY) {
    appendFileSync(
      process.env.CIVORA_BENCH_SUMMARY,
      `alert sender fan-out, ${SUBSCRIBERS} subscribers to a local push service\t` +
        `${Math.round(rate)} pushes/s (${GOAL_SUBSCRIBERS} in ~${Math.round(projected)} s; ` +
        `${cpuPerPush.toFixed(2)} ms of processor a push)\t` +
        `>= ${Math.round(goalRate)} pushes/s (${GOAL_SUBSCRIBERS} in <= ${GOAL_SECONDS} s)\n`,
    );
  }
} finally {
  await fake.stop();
  await rm(folder, { recursive: true, force: true });
}
