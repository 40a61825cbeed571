// What the program costs while it runs hidden with three watched authorities: its memory (PSS of
// the program and of the web view's processes) beside that of the same program showing its
// window, and its processor time per hour. The test build of the demo program polls every 15 s
// against the local publisher; the release one polls every 5 minutes, so the processor time at
// the release interval is worked out from this run: the time between polls, and each poll's own.
// Figures only; run by scripts/bench-host.sh:
//
//   node --import tsx e2e/desktop/hiddenBench.ts [--summary <file>]
import { execFile } from 'node:child_process';
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import { groupMembers, launchProgram, startHost, waitFor, type Program } from './hostDriver';
import { alertCommand, copyDemo, startPublisher } from './publisher';
import { startPrivateDesktop, type PrivateDesktop } from '../../testing/desktop/privateDesktop';

const ROOT = join(import.meta.dirname, '..', '..');
const PROGRAM = join(ROOT, 'build', 'test', 'host', 'civora');
const DEMO_INTERVAL_S = 15;
const RELEASE_INTERVAL_S = 300;
/** Long enough for the page to start, read its authorities and poll once. */
const SETTLE_MS = 25_000;
const POLLS_MEASURED = 8;
const TICKS_PER_S = 100; // the kernel's clock ticks (USER_HZ)
const WATCHED = ['saint-aubin-d-orsanne', 'cc-val-d-orsanne', 'montclar-sur-orsanne'];

/** A figure of the program, and of each kind of the web view's helper processes. */
interface ByProcess {
  host: number;
  web: number;
  network: number;
}

/** Sums `figure` of each process of the program's group, by kind of process. */
function byProcess(program: Program, figure: (pid: number) => number): ByProcess {
  const figures: ByProcess = { host: 0, web: 0, network: 0 };
  for (const pid of groupMembers(program.pid)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const value = figure(pid);
      if (pid === program.pid) figures.host += value;
      else if (name.startsWith('WebKitWebProces')) figures.web += value;
      else if (name.startsWith('WebKitNetworkPr')) figures.network += value;
    } catch {
      // Ended meanwhile.
    }
  }
  return figures;
}

const total = (m: ByProcess) => m.host + m.web + m.network;

/** Proportional set sizes in MiB: shared pages count for a share only, as for the whole system. */
function memory(program: Program): ByProcess {
  return byProcess(program, (pid) => {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB$/m.exec(rollup)?.[1] ?? 0) / 1024;
  });
}

/** Processor seconds used so far (user and system). */
function cpuSeconds(program: Program): ByProcess {
  return byProcess(program, (pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_S;
  });
}

/** The three demo authorities, watched with their current alerts seen, as a subscription leaves them. */
function watchedEntries(sites: Record<string, string>, folder: (key: string) => string) {
  return Object.fromEntries(
    WATCHED.map((slug) => {
      const app = join(folder(slug), 'app');
      const manifest = JSON.parse(readFileSync(join(app, 'manifest.json'), 'utf8'));
      const alerts = JSON.parse(readFileSync(join(app, 'alerts.json'), 'utf8'));
      const seen = (alerts.items ?? []).map((item: { id: number }) => item.id);
      return [slug, { site: sites[slug], name: manifest.name, seen }];
    }),
  );
}

/** Follows and watches the three authorities in the program's storage, through WebDriver. */
async function prepareProfile(
  desktop: PrivateDesktop,
  watched: Record<string, unknown>,
): Promise<void> {
  const run = await startHost(desktop, PROGRAM, 'bench-profile');
  try {
    await run.browser.execute(
      (entries, followed) => {
        localStorage.setItem('civora.watched', JSON.stringify(entries));
        localStorage.setItem(
          'civora.following',
          JSON.stringify({ followed, current: followed[0], declined: [] }),
        );
      },
      watched,
      [...WATCHED].sort(),
    );
    await run.browser.refresh();
    await waitFor('the stored following read back', () =>
      run.browser.execute(() => document.querySelector('.appbar-title') !== null),
    );
    // The web view writes its local storage in batches.
    await sleep(3_000);
  } finally {
    await run.driver.stop();
  }
  // The user agreed to keep the program running with its window closed.
  const folder = join(desktop.root, 'config', 'fr.civora.desktop');
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, 'background'),
    'alerts-accepted=true\nwhen-closed=stay\nwith-session=false\n',
  );
}

async function main(): Promise<void> {
  const at = process.argv.indexOf('--summary');
  const summary = at > 0 ? process.argv[at + 1] : process.env.CIVORA_BENCH_SUMMARY;
  const desktop = await startPrivateDesktop();
  const publisher = await startPublisher(desktop, copyDemo(desktop));
  try {
    await promisify(execFile)(
      'bash',
      [join(ROOT, 'scripts', 'build-demo.sh'), new URL(publisher.state.registry).origin, 'test'],
      { cwd: ROOT, maxBuffer: 64 * 1024 * 1024 },
    );
    await prepareProfile(
      desktop,
      watchedEntries(publisher.state.sites, (key) => publisher.siteFolder(key)),
    );

    const shownRun = launchProgram(desktop, PROGRAM, 'bench-shown');
    await sleep(SETTLE_MS);
    if ((await desktop.windows()).length !== 1) throw new Error('the window did not show');
    const shown = memory(shownRun);
    await shownRun.stop();

    const hiddenRun = launchProgram(desktop, PROGRAM, 'bench-hidden', ['--background']);
    await sleep(SETTLE_MS);
    if ((await desktop.windows()).length !== 0) throw new Error('a window showed');
    const hidden = memory(hiddenRun);
    // An alert published now must reach the desktop, which shows that the hidden page polls.
    const title = 'Bench : coupure de courant';
    await alertCommand(desktop, [
      'publish',
      publisher.siteFolder(WATCHED[0]!),
      '--level',
      'information',
      '--title',
      title,
      '--text',
      'Mesure.',
    ]);
    // Processor time per second, sampled each second: most seconds hold no poll.
    const spanS = POLLS_MEASURED * DEMO_INTERVAL_S;
    const perSecond: number[] = [];
    const first = cpuSeconds(hiddenRun);
    let before = total(first);
    const started = Date.now();
    for (let second = 1; second <= spanS; second++) {
      await sleep(started + second * 1000 - Date.now());
      const now = total(cpuSeconds(hiddenRun));
      perSecond.push(now - before);
      before = now;
    }
    const last = cpuSeconds(hiddenRun);
    const spent = perSecond.reduce((a, b) => a + b, 0);
    const notified = (await desktop.notifications()).some((n) => n.summary === title);
    await hiddenRun.stop();
    if (!notified) throw new Error('the hidden program did not deliver the alert');

    // The quiet time between polls: each interval's busiest second is its poll; the seconds from
    // one before it to three after it are the poll's, all others quiet.
    const polls = spanS / DEMO_INTERVAL_S;
    const pollSeconds = new Set<number>();
    for (let start = 0; start < spanS; start += DEMO_INTERVAL_S) {
      const interval = perSecond.slice(start, start + DEMO_INTERVAL_S);
      const peak = start + interval.indexOf(Math.max(...interval));
      for (let second = peak - 1; second <= peak + 3; second++) pollSeconds.add(second);
    }
    const quietSeconds = perSecond.filter((_, second) => !pollSeconds.has(second));
    const quietRate = quietSeconds.reduce((a, b) => a + b, 0) / quietSeconds.length;
    const perPoll = Math.max(0, (spent - quietRate * spanS) / polls);
    const demoHour = (spent / spanS) * 3600;
    const releaseHour = quietRate * 3600 + (3600 / RELEASE_INTERVAL_S) * perPoll;

    const mib = (m: ByProcess) =>
      `${total(m).toFixed(1)} MiB (program ${m.host.toFixed(1)}, web ${m.web.toFixed(1)}, ` +
      `network ${m.network.toFixed(1)})`;
    console.log(
      `Program with three watched authorities, PSS ${SETTLE_MS / 1000} s after its start`,
    );
    console.log(`  window shown:  ${mib(shown)}`);
    console.log(`  hidden:        ${mib(hidden)}`);
    console.log(
      `Processor time hidden, over ${spanS} s (${polls} polls every ${DEMO_INTERVAL_S} s)`,
    );
    console.log(
      `  measured: ${spent.toFixed(2)} s, ${demoHour.toFixed(1)} s per hour at ${DEMO_INTERVAL_S} s`,
    );
    console.log(
      `  of which program ${(last.host - first.host).toFixed(2)} s, web ` +
        `${(last.web - first.web).toFixed(2)} s, network ${(last.network - first.network).toFixed(2)} s`,
    );
    console.log(
      `  between polls: ${(quietRate * 3600).toFixed(2)} s per hour; each poll of three ` +
        `authorities: ${perPoll.toFixed(3)} s`,
    );
    console.log(
      `  at the release interval (${RELEASE_INTERVAL_S} s): ${releaseHour.toFixed(2)} s per hour`,
    );
    if (summary) {
      appendFileSync(
        summary,
        `hidden program memory (PSS), against its shown window\t${total(hidden).toFixed(1)} MiB / ` +
          `${total(shown).toFixed(1)} MiB\t<= the shown window's\n` +
          `hidden program processor time, 3 authorities, release interval\t` +
          `${releaseHour.toFixed(2)} s per hour (${demoHour.toFixed(1)} at ${DEMO_INTERVAL_S} s)\t< 5 s per hour\n`,
      );
    }
  } finally {
    await publisher.stop();
    await desktop.close();
  }
}

await main();
