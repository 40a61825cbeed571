// The alert sender of a real authority: its subscription addresses over plain HTTP, behind the
// authority's own web server, which terminates TLS, serves the documents and forwards only these
// addresses here. Endpoints come from anyone on the internet: none on a private network is taken.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { senderMetrics, type ObservedStore, type SenderMetrics } from '../push/metrics';
import { startSender, type Sender } from '../push/sender';
import { defaultDataDir } from './authority';
import { answerObservability } from './observability';
import { defaultContact, pushingMounts, senderSite, SubscriptionRoutes } from './pushSites';
import { findHosts } from './sites';
import { answerSubscription } from './subscriptionRequests';

export interface PushServeOptions {
  folder: string;
  host: string;
  port: number;
  dataDir?: string;
  contact?: string;
  /** A PostgreSQL database (postgresql://…) shared with `push worker` processes. */
  database?: string;
  /** What /sante and /metriques read of the store; the sender's own counts by default. */
  observed?: ObservedStore;
  /** How long /sante waits for the store before answering 503. */
  healthTimeoutMs?: number;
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

/**
 * The store's health as the sender's per-site views tell it: pending pushes and subscriptions
 * of the sites served; a closed or broken store fails them. (Promise.resolve: the views answer at
 * once from SQLite, later from a store that answers asynchronously.)
 */
function senderObserved(sender: Sender, keys: readonly string[]): ObservedStore {
  return {
    async health() {
      let queueDepth = 0;
      for (const key of keys) {
        for (const outcome of await Promise.resolve(sender.alertOutcomes(key))) {
          queueDepth += outcome.pending;
        }
      }
      return { queueDepth, oldestPendingAt: null };
    },
    async subscriptionTotal() {
      let total = 0;
      for (const key of keys) total += await Promise.resolve(sender.subscriptionCount(key));
      return total;
    },
  };
}

/** A body trickling in is not waited for longer than this. */
const REQUEST_TIMEOUT_MS = 30_000;

export async function servePush(options: PushServeOptions): Promise<PushServed> {
  const { hosts } = await findHosts(options.folder);
  const pushing = pushingMounts(hosts.flatMap((host) => host.mounts));
  if (!pushing.length) {
    throw new Error(
      `aucun manifeste de ${options.folder} n’a de bloc push : il n’y a rien à envoyer.`,
    );
  }
  const contact = options.contact ?? defaultContact(pushing);
  if (!contact) {
    throw new Error(
      'aucun manifeste ne donne d’adresse e-mail de contact : indiquez --contact mailto:… ou https:….',
    );
  }
  // Made before the sender, which counts its pushes into it; it reads the store only when asked.
  let observed: ObservedStore | null = options.observed ?? null;
  const metrics = senderMetrics({
    health: () => observed!.health(),
    subscriptionTotal: () => observed!.subscriptionTotal(),
  });
  const sender = await startSender({
    dataDir: options.dataDir ?? defaultDataDir(),
    database: options.database,
    sites: pushing.map((mount) => senderSite(mount, mount.manifest.siteUrl)),
    contact,
    allowLoopback: false,
    onStep: (delivery, step) => metrics.countPush(delivery.endpoint, step),
  });
  observed ??= senderObserved(
    sender,
    pushing.map((mount) => mount.key),
  );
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
    // Apache: ProxyPreserveHost); it decides only between sites sharing a path.
    const { host } = request.headers;
    const route = routes.forPath(path, host ? `https://${host}` : null);
    const answered = route
      ? answerSubscription(request, response, route, sender)
      : Promise.resolve().then(() => {
          response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
          response.end('Introuvable.\n');
        });
    answered.catch(() => response.destroy());
  });
  server.requestTimeout = REQUEST_TIMEOUT_MS;
  try {
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(options.port, options.host, () => {
        server.off('error', reject);
        resolve();
      });
    });
  } catch (error) {
    await sender.stop();
    throw error;
  }
  const address = server.address() as AddressInfo;
  const shownHost = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  return {
    listen: `http://${shownHost}:${address.port}`,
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
      await new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
      await sender.stop();
    },
  };
}
