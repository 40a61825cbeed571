// The alert sender of real authorities: their subscription addresses over plain HTTP, behind a
// web server that terminates TLS and forwards only these addresses here. The authorities are the
// sites of a folder (served by the authority's own web server), those of a registry (read from
// afar on their own sites), or both. Endpoints and sites come from anyone on the internet: none
// on a private network is reached.
import { createServer, type Server } from 'node:http';
import { senderMetrics, type ObservedStore, type SenderMetrics } from '../push/metrics';
import { startRemoteReading } from '../push/remoteReading';
import type { RemoteWatcher } from '../push/remoteWatcher';
import { startSender, type Sender } from '../push/sender';
import type { SubscriptionLimits } from '../push/subscriptionLimits';
import { defaultDataDir } from './authority';
import { answerObservability, closeHttp, listenHttp } from './observability';
import {
  defaultContact,
  pushingMounts,
  registryRoute,
  senderSite,
  SubscriptionRoutes,
  type PushingMount,
} from './pushSites';
import { terminalText } from '../terminalText';
import { findHosts } from './sites';
import { answerSubscription } from './subscriptionRequests';

export interface PushServeOptions {
  /** The folder of sites served by the authorities' own web servers; optional with a registry. */
  folder?: string;
  /** The registry (https: address or file) whose authorities are read from afar. */
  registry?: string;
  /** How often each authority read from afar is read; 60 s by default. */
  intervalMs?: number;
  host: string;
  port: number;
  dataDir?: string;
  contact?: string;
  /** A PostgreSQL database (postgresql://…) shared with `push worker` processes. */
  database?: string;
  /** What /sante and /metriques read of the store; the sender's store by default. */
  observed?: ObservedStore;
  /** How long /sante waits for the store before answering 503. */
  healthTimeoutMs?: number;
  /**
   * Whether push services and sites on loopback are reached; never on the command line, where
   * anyone may name them. Tests set it, with `extraCa`, to reach their own servers.
   */
  allowLoopback?: boolean;
  /** Certificate authorities (PEM) trusted besides Node's own. */
  extraCa?: readonly string[];
  /** Where the French lines on sites read from afar go; the standard error by default. */
  log?: (line: string) => void;
  /** What clients may add to the store; the defaults where not given. */
  limits?: Partial<SubscriptionLimits>;
}

export interface PushServed {
  /** Where the server listens, as http://host:port. */
  listen: string;
  publicKey: string;
  /** Each pushing site's subscription addresses, as its manifest names them. */
  sites: Record<string, { subscribe: string; unsubscribe: string }>;
  /** Sites whose manifest names another key than the sender's. */
  otherKeys: string[];
  sender: Sender;
  /** The counters /metriques shows, for whatever else the process runs to count into. */
  metrics: SenderMetrics;
  stop(): Promise<void>;
}

/** A body trickling in is not waited for longer than this. */
const REQUEST_TIMEOUT_MS = 30_000;

async function folderSites(folder: string | undefined, registry: string | undefined) {
  if (folder === undefined) return [];
  const { hosts } = await findHosts(folder);
  const pushing = pushingMounts(hosts.flatMap((host) => host.mounts));
  if (!pushing.length && registry === undefined) {
    throw new Error(`aucun manifeste de ${folder} n’a de bloc push : il n’y a rien à envoyer.`);
  }
  return pushing;
}

function contactOf(options: PushServeOptions, pushing: readonly PushingMount[]): string {
  const contact = options.contact ?? defaultContact(pushing);
  if (!contact) {
    throw new Error(
      'aucun manifeste ne donne d’adresse e-mail de contact : indiquez --contact mailto:… ou https:….',
    );
  }
  return contact;
}

export async function servePush(options: PushServeOptions): Promise<PushServed> {
  const { registry } = options;
  if (options.folder === undefined && registry === undefined) {
    throw new Error('indiquez un dossier de sites ou un registre.');
  }
  const pushing = await folderSites(options.folder, registry);
  const contact = contactOf(options, pushing);
  const allowLoopback = options.allowLoopback ?? false;
  // Made before the sender, which counts its pushes into it; it reads the store only when asked.
  let observed: ObservedStore | null = options.observed ?? null;
  const metrics = senderMetrics({
    health: () => observed!.health(),
    subscriptionTotal: () => observed!.subscriptionTotal(),
  });
  // The registry's authorities as last read: subscriptions are taken for them only.
  let watched: ReadonlySet<string> = new Set();
  const sender = await startSender({
    dataDir: options.dataDir ?? defaultDataDir(),
    database: options.database,
    sites: pushing.map((mount) => senderSite(mount, mount.manifest.siteUrl)),
    serves: (key) => watched.has(key),
    contact,
    allowLoopback,
    extraCa: options.extraCa,
    onStep: (delivery, step) => metrics.countPush(delivery.endpoint, step),
    limits: options.limits,
  });
  observed ??= sender.store;
  let reading: RemoteWatcher | null = null;
  if (registry !== undefined) {
    try {
      reading = await startRemoteReading({
        store: sender.store,
        registry,
        allowLoopback,
        extraCa: options.extraCa,
        intervalMs: options.intervalMs,
        counters: metrics,
        onNewPushes: () => sender.kick(),
        onRegistry: (sites) => (watched = new Set(sites.map((site) => site.key))),
        log: options.log ?? ((line) => console.error(`civora-publish : ${terminalText(line)}`)),
      });
    } catch (error) {
      await sender.stop();
      throw error;
    }
  }
  const observation = {
    store: observed,
    metrics: metrics.metrics,
    healthTimeoutMs: options.healthTimeoutMs,
  };
  const routes = new SubscriptionRoutes();
  for (const mount of pushing) routes.add(mount);

  const server: Server = createServer((request, response) => {
    const path = (request.url ?? '').split(/[?#]/, 1)[0]!;
    if (answerObservability(request, response, path, observation)) return;
    // The web server in front passes the public host name on (nginx: proxy_set_header Host;
    // Apache: ProxyPreserveHost); it decides only between sites sharing a path. The folders'
    // addresses come first: a registry's authority cannot take a path a manifest names.
    const { host } = request.headers;
    const route =
      routes.forPath(path, host ? `https://${host}` : null) ??
      registryRoute(path, (key) => watched.has(key));
    const answered = route
      ? answerSubscription(request, response, route, sender)
      : Promise.resolve().then(() => {
          response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
          response.end('Introuvable.\n');
        });
    answered.catch(() => response.destroy());
  });
  server.requestTimeout = REQUEST_TIMEOUT_MS;
  const stopSending = async () => {
    await reading?.stop();
    await sender.stop();
  };
  let listen: string;
  try {
    listen = await listenHttp(server, options.host, options.port);
  } catch (error) {
    await stopSending();
    throw error;
  }
  return {
    listen,
    publicKey: sender.publicKey,
    sites: Object.fromEntries(
      pushing.map((mount) => [
        mount.key,
        {
          subscribe: mount.manifest.push.subscribeUrl,
          unsubscribe: mount.manifest.push.unsubscribeUrl,
        },
      ]),
    ),
    otherKeys: pushing
      .filter((mount) => mount.manifest.push.publicKey !== sender.publicKey)
      .map((mount) => mount.key),
    sender,
    metrics,
    async stop() {
      await closeHttp(server);
      await stopSending();
    },
  };
}
