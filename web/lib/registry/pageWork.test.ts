// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { validateRegistry } from '@civora/documents';
import { bigRegistry } from '../../../tools/bigRegistry';
import { tenantEntry } from '../../../testing/web/builders';
import type { CopyPlace } from './prepare/copy';
import type { ToWorker } from './messages';
import { registryJobs } from './worker/answers';
import { encodeRegistry } from './prepare/codec';
import { memoryCopy } from '../../../testing/web/stores';
import { fakeFetch } from '../../../testing/web/fakeFetch';
import { RegistryWork, type WorkerStarter } from './pageWork';

const URL = 'https://registry.example/app/registry.json';
// The registry host, as the worker and the page's thread both reach it.
const registryHost = fakeFetch();
// What the page's thread would get, were it to fetch while a worker serves: nothing.
const offline = fakeFetch();

/** The list of `document` as the registry host's new document. */
function refreshed(work: RegistryWork, document: ArrayBuffer, fetchFn = registryHost.fetchFn) {
  registryHost.answers.set(URL, new Response(document));
  return work.refresh(URL, fetchFn);
}

/**
 * A worker in this process: each job is answered by the worker's own code on a later turn, and
 * the answer crosses by structured cloning with its buffers handed over, as between threads.
 * `fails` makes it fail as a worker whose script cannot load, or that throws, does.
 */
function inProcessWorker(
  fails?: 'on start' | 'error' | 'messageerror',
  answered: string[] = [],
  place: CopyPlace | null = null,
): WorkerStarter {
  return () => {
    if (fails === 'on start') throw new DOMException('no workers here', 'SecurityError');
    const answer = registryJobs(place, registryHost.fetchFn);
    const target = new EventTarget();
    return Object.assign(target, {
      postMessage(job: ToWorker) {
        const sent = structuredClone(job);
        setTimeout(() => {
          if (fails) return void target.dispatchEvent(new Event(fails));
          void answer(sent).then((messages) => {
            answered.push(sent.kind);
            for (const { message, transfer } of messages) {
              const data: unknown = structuredClone(message, { transfer });
              target.dispatchEvent(new MessageEvent('message', { data }));
            }
          });
        });
      },
      terminate() {},
    }) as unknown as Worker;
  };
}

const bytes = (text: string) => new TextEncoder().encode(text).buffer;

/**
 * Everything a registry text gives the page: stored copy first, then a document. The page's
 * thread fetches with `pageFetch`.
 */
async function outcome(
  work: RegistryWork,
  stored: string | null,
  document: ArrayBuffer,
  pageFetch = registryHost.fetchFn,
) {
  const read = stored === null ? null : await work.stored(stored);
  const received = await refreshed(work, document, pageFetch);
  const registry = received !== null && received !== 'unchanged' ? received.registry : null;
  const index = registry && (await work.index(registry));
  return {
    read,
    refreshed: received,
    index: index && {
      source: index.source,
      order: [...index.order],
      folded: index.folded,
      ends: [...index.ends],
    },
  };
}

const commune = tenantEntry('epinal', { name: 'Épinal', epci: 'ca-epinal' });
const epci = tenantEntry('ca-epinal', { name: "Agglomération d'Épinal", type: 'epci' });
const golbey = tenantEntry('golbey', {
  name: 'Golbey 🏛️ \ud800 “x”',
  epci: 'ca-epinal',
  portal: 'https://demarches.example/golbey',
  logo: 'https://cdn.example/golbey.png',
  site: 'https://www.golbey.example/',
});
const good = JSON.stringify([commune, epci, golbey]);
const storedGood = encodeRegistry(validateRegistry([commune, epci, golbey]));

// Stored copies and documents as they may come, damaged or not: [stored copy, document].
const damaged: Array<[string, string | null, ArrayBuffer]> = [
  ['a good copy and the same list', storedGood, bytes(good)],
  ['no copy and a good list', null, bytes(good)],
  ['a copy that is not JSON and a document that is not JSON', '{', bytes('oops')],
  ['a copy of an unknown form and an object', '{"format":"x"}', bytes('{"items": []}')],
  ['an empty copy and an empty list', '[]', bytes('[]')],
  ['a plain old copy and a list with no valid entry', good, bytes('[5, {"slug": "A"}]')],
  [
    'a copy with a broken link and a list with doubles, refused entries and links that lead nowhere',
    storedGood.replace('"epci":[2,', '"epci":[9,'),
    bytes(
      JSON.stringify([
        { ...commune, site: 'http://epinal.example/' },
        commune,
        { ...commune, name: 'Second' },
        { ...golbey, epci: 'epinal' },
        tenantEntry('nowhere', { epci: 'missing' }),
        epci,
        { ...epci, epci: 'x' },
        '  ',
        null,
      ]),
    ),
  ],
  ['a list behind a byte order mark', null, bytes(`\ufeff${good}`)],
  ['a list with bytes that are not UTF-8', null, new Uint8Array([0x5b, 0xff, 0x5d]).buffer],
  ['a list cut short', null, bytes(good.slice(0, -3))],
];

describe('registry work in the worker and on the page', () => {
  it.each(damaged)('gives the same for %s', async (_, stored, document) => {
    const here = await outcome(new RegistryWork(null), stored, document);
    const there = await outcome(
      new RegistryWork(inProcessWorker()),
      stored,
      document,
      offline.fetchFn,
    );
    expect(there).toStrictEqual(here);
  });

  it('gives the same for the national registry, stored then received again changed', async () => {
    const national = validateRegistry(bigRegistry());
    const stored = encodeRegistry(national);
    const changed = bytes(
      JSON.stringify(national.map((e, i) => (i === 7 ? { ...e, name: 'Zzz' } : e)).reverse()),
    );
    const here = await outcome(new RegistryWork(null), stored, changed);
    const answered: string[] = [];
    const there = await outcome(
      new RegistryWork(inProcessWorker(undefined, answered)),
      stored,
      changed,
      offline.fetchFn,
    );
    // The document came to the worker alone: the page's thread, offline here, fetched nothing.
    expect(answered).toEqual(['stored', 'refresh']);
    expect(offline.calls).toEqual([]);
    expect(here.read?.registry).toHaveLength(36_224);
    expect(here.index?.source[here.index.order.at(-1)!]?.name).toBe('Zzz');
    expect(there).toStrictEqual(here);
  }, 300_000);

  it('says unchanged for the document the list in use was made from, in both places', async () => {
    for (const work of [new RegistryWork(null), new RegistryWork(inProcessWorker())]) {
      const first = await refreshed(work, bytes(good));
      expect(first).toMatchObject({ registry: validateRegistry([commune, epci, golbey]) });
      expect(await refreshed(work, bytes(good))).toBe('unchanged');
      // A copy read back from what was stored knows its document too.
      const next = new RegistryWork(null);
      await next.stored((first as { stored: string }).stored);
      expect(await refreshed(next, bytes(good))).toBe('unchanged');
    }
  });

  it.each(['on start', 'error', 'messageerror'] as const)(
    'falls back to the page when the worker fails %s, with the same result',
    async (fails) => {
      const [, stored, document] = damaged[6]!;
      const here = await outcome(new RegistryWork(null), stored, document);
      expect(
        await outcome(new RegistryWork(inProcessWorker(fails)), stored, document),
      ).toStrictEqual(here);
    },
  );

  it('ends the worker once nothing more is asked, and starts another for the next job', async () => {
    const workers: string[] = [];
    const inProcess = inProcessWorker();
    const work = new RegistryWork(() => {
      const worker = inProcess();
      const number = workers.push('running') - 1;
      worker.terminate = () => void (workers[number] = 'ended');
      return worker;
    });
    // Asked together, as at start-up: one worker answers both.
    await Promise.all([work.stored(storedGood), refreshed(work, bytes(good))]);
    expect(workers).toEqual(['ended']);
    const again = await refreshed(work, bytes(JSON.stringify([epci, commune])));
    expect(again !== null && again !== 'unchanged' && again.registry.map((e) => e.slug)).toEqual([
      'ca-epinal',
      'epinal',
    ]);
    expect(workers).toEqual(['ended', 'ended']);
  });

  it('keeps the copy in the database from the worker as on the page', async () => {
    const stored = storedGood;
    const document = bytes(JSON.stringify([epci, commune]));
    type Made = Awaited<(typeof made)[number]>;
    const made = [
      (place: CopyPlace) => new RegistryWork(null, place),
      (place: CopyPlace) => new RegistryWork(inProcessWorker(undefined, [], place), place),
    ].map(async (make) => {
      const place = memoryCopy();
      const work = make(place);
      const moved = await work.stored(stored);
      const movedText = place.text;
      const received = await refreshed(work, document);
      const next = await make(place).stored(null);
      const broken = await refreshed(make(memoryCopy(null, { write: true })), document);
      return { moved, movedText, refreshed: received, next, text: place.text, broken };
    });
    const [here, there] = (await Promise.all(made)) as [Made, Made];
    expect(there).toStrictEqual(here);
    expect(here).toMatchObject({
      moved: { inDatabase: true, stored: null },
      movedText: stored,
      refreshed: { inDatabase: true, stored: null },
      next: { inDatabase: true, stored: null },
      broken: { inDatabase: false },
    });
    expect(here.text).not.toBe(stored);
    expect(here.next?.registry).toEqual(
      here.refreshed && (here.refreshed as { registry: unknown }).registry,
    );
    expect((here.broken as { stored: string }).stored).toBe(here.text);
  });
});
