// The local publisher: one HTTPS server on loopback per origin of the served folder (registry
// hosts and tenants' sites) plus the back office on its own origin, and the alert sender for the
// sites whose manifests name subscription addresses on those origins.
import { createHash, randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { startSender, type Sender } from '../push/sender';
import { defaultDataDir, ensureCredentials } from './authority';
import { backOfficeHandler } from './backOffice';
import { contentType, isText, pathSegments, readFileUnder } from './files';
import {
  defaultContact,
  pushingMounts,
  senderSite,
  SubscriptionRoutes,
  withSenderKey,
} from './pushSites';
import { findHosts, mountFor, rewriteOrigins, type Host, type Mount } from './sites';
import { answerSubscription } from './subscriptionRequests';

export interface ServeOptions {
  folder: string;
  /** Where the local authority is kept; the user's data folder by default. */
  dataDir?: string;
  /** Fixed ports from this one up, in the order of the state's hosts; any free ports otherwise. */
  firstPort?: number;
  /** Who push services may write to about the alert sender (VAPID `sub`): mailto: or https:. */
  contact?: string;
  /** The alert sender's PostgreSQL database (postgresql://…); its data folder's SQLite file otherwise. */
  database?: string;
}

export interface ServedState {
  /** The first registry host's registry document, or null when the folder holds none. */
  registry: string | null;
  /** Each site's address as served, by folder name. */
  sites: Record<string, string>;
  /** Each folder's origin as served, by folder name. */
  origins: Record<string, string>;
  /** The back office's address, with the token of this run in its fragment. */
  backOffice: string;
  /** The local authority's certificate, for clients to trust. */
  ca: string;
  /** The alert sender's public key, which the served manifests name; null when none pushes. */
  pushKey: string | null;
  pid: number;
}

export interface Served {
  state: ServedState;
  /** The alert sender, when a site's manifest names subscription addresses that are served. */
  sender: Sender | null;
  stop(): Promise<void>;
}

const LOOPBACK = '127.0.0.1';
/** The sender's contact when no served manifest gives an e-mail address. */
const LOCAL_CONTACT = 'mailto:publication@localhost';

type Handler = (request: IncomingMessage, response: ServerResponse) => void | Promise<void>;

function etagOf(body: Buffer): string {
  return `"${createHash('sha256').update(body).digest('base64url').slice(0, 27)}"`;
}

function matches(ifNoneMatch: string | undefined, etag: string): boolean {
  if (!ifNoneMatch) return false;
  return ifNoneMatch
    .split(',')
    .map((tag) => tag.trim().replace(/^W\//, ''))
    .some((tag) => tag === etag || tag === '*');
}

function plain(response: ServerResponse, status: number, text: string, headers = {}): void {
  response.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Cache-Control': 'no-cache',
    'X-Content-Type-Options': 'nosniff',
    ...headers,
  });
  response.end(text);
}

function redirect(response: ServerResponse, location: string): void {
  response.writeHead(301, { Location: location, 'Cache-Control': 'no-cache' });
  response.end();
}

/** What a site's server needs of the alert sender. */
interface SitePush {
  sender: Sender;
  routes: SubscriptionRoutes;
  /** The sites whose manifests are answered with the sender's key. */
  keyed: ReadonlySet<string>;
}

/** The text of a served file: origins as served, and a pushing site's manifest with its key. */
function servedText(
  body: Buffer,
  mount: Mount,
  relative: readonly string[],
  origins: ReadonlyMap<string, string>,
  push: SitePush | null,
): Buffer {
  const text = rewriteOrigins(body.toString('utf8'), origins);
  const isManifest =
    relative.length === 2 && relative[0] === 'app' && relative[1] === 'manifest.json';
  return Buffer.from(
    push && isManifest && push.keyed.has(mount.key)
      ? withSenderKey(text, push.sender.publicKey)
      : text,
  );
}

function siteHandler(
  host: Host,
  origins: ReadonlyMap<string, string>,
  push: SitePush | null,
): Handler {
  return async (request, response) => {
    const route =
      push && host.declared
        ? push.routes.at(host.declared, (request.url ?? '').split(/[?#]/, 1)[0]!)
        : null;
    if (route) {
      await answerSubscription(request, response, route, push!.sender);
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      plain(response, 405, 'Méthode non prise en charge.\n', { Allow: 'GET, HEAD' });
      return;
    }
    const target = request.url ?? '';
    const segments = pathSegments(target);
    if (!segments) {
      plain(response, 400, 'Adresse refusée.\n');
      return;
    }
    const path = `/${segments.join('/')}`;
    const asFolder = `${target.split(/[?#]/, 1)[0]}/`;
    if (mountFor(host, `${path}/`)?.path === `${path}/`) {
      redirect(response, asFolder);
      return;
    }
    const mount = mountFor(host, path);
    const relative = mount ? segments.slice(mount.path.split('/').length - 2) : [];
    const found = mount
      ? await readFileUnder(mount.folder, relative)
      : { kind: 'missing' as const };
    if (found.kind === 'folder') {
      redirect(response, asFolder);
      return;
    }
    if (found.kind === 'missing') {
      plain(response, 404, 'Introuvable.\n');
      return;
    }
    const body = isText(found.path)
      ? servedText(found.body, mount!, relative, origins, push)
      : found.body;
    const etag = etagOf(body);
    const type = contentType(found.path);
    const headers: Record<string, string> = {
      'Content-Type': type,
      'Cache-Control': 'no-cache',
      ETag: etag,
      'X-Content-Type-Options': 'nosniff',
    };
    // The application reads the documents from its own origin, and the logos too: it keeps a
    // copy of its authority's logo to show offline.
    if (found.path.endsWith('.json') || type.startsWith('image/')) {
      headers['Access-Control-Allow-Origin'] = '*';
    }
    if (matches(request.headers['if-none-match'], etag)) {
      response.writeHead(304, headers);
      response.end();
      return;
    }
    response.writeHead(200, { ...headers, 'Content-Length': String(body.length) });
    response.end(request.method === 'HEAD' ? undefined : body);
  };
}

// The server ignores a listener's promise: a failed request must end here, not as an
// unhandled rejection.
function guarded(handler: Handler): (...args: Parameters<Handler>) => void {
  return (request, response) => {
    Promise.resolve()
      .then(() => handler(request, response))
      .catch(() => {
        if (!response.headersSent) plain(response, 500, 'Erreur du serveur.\n');
        else response.destroy();
      });
  };
}

function listen(server: Server, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, LOOPBACK, () => {
      server.off('error', reject);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

export async function serve(options: ServeOptions): Promise<Served> {
  const dataDir = options.dataDir ?? defaultDataDir();
  const credentials = await ensureCredentials(dataDir);
  const { hosts } = await findHosts(options.folder);
  const servers: Server[] = [];
  let sender: Sender | null = null;
  const stop = async () => {
    await Promise.all(
      servers.map(
        (server) =>
          new Promise<void>((resolve) => {
            server.close(() => resolve());
            server.closeAllConnections();
          }),
      ),
    );
    await sender?.stop();
  };
  const tls = { cert: credentials.cert, key: credentials.key };
  const nextPort = (index: number) => (options.firstPort ? options.firstPort + index : 0);
  try {
    // Ports first: every document names the other origins, so all are known before serving.
    const origins = new Map<string, string>();
    const served: string[] = [];
    for (const [index, host] of hosts.entries()) {
      const server = createServer(tls);
      servers.push(server);
      const origin = `https://localhost:${await listen(server, nextPort(index))}`;
      served.push(origin);
      if (host.declared) origins.set(host.declared, origin);
    }
    const mounts = hosts.flatMap((host) => host.mounts);
    const siteAddress = (mount: Mount) =>
      `${served[hosts.findIndex((host) => host.mounts.includes(mount))]}${mount.path}`;
    const pushing = pushingMounts(mounts, new Set(origins.keys()));
    let push: SitePush | null = null;
    if (pushing.length) {
      // Started before the addresses are announced: its first look at the alerts comes first.
      sender = await startSender({
        dataDir,
        database: options.database,
        sites: pushing.map((mount) => senderSite(mount, siteAddress(mount), origins)),
        contact: options.contact ?? defaultContact(pushing) ?? LOCAL_CONTACT,
        // Everything the local publisher talks to may be on loopback, test push services too.
        allowLoopback: true,
        extraCa: [credentials.ca],
      });
      const routes = new SubscriptionRoutes();
      for (const mount of pushing) routes.add(mount);
      push = { sender, routes, keyed: new Set(pushing.map((mount) => mount.key)) };
    }
    hosts.forEach((host, index) =>
      servers[index]!.on('request', guarded(siteHandler(host, origins, push))),
    );
    const token = randomBytes(24).toString('base64url');
    const office = createServer(tls);
    servers.push(office);
    const officeOrigin = `https://localhost:${await listen(office, nextPort(hosts.length))}`;
    const sites = hosts.flatMap((host) => host.mounts.filter((mount) => mount.name !== null));
    office.on(
      'request',
      guarded(
        backOfficeHandler({
          sites,
          token,
          origin: officeOrigin,
          push: push && { sender: push.sender, keys: push.keyed },
        }),
      ),
    );
    const state: ServedState = {
      registry: null,
      sites: {},
      origins: {},
      backOffice: `${officeOrigin}/#jeton=${token}`,
      ca: credentials.caPath,
      pushKey: sender?.publicKey ?? null,
      pid: process.pid,
    };
    hosts.forEach((host, index) => {
      for (const mount of host.mounts) {
        state.origins[mount.key] = served[index]!;
        if (host.kind === 'registry') state.registry ??= `${served[index]}/app/registry.json`;
        else state.sites[mount.key] = `${served[index]}${mount.path}`;
      }
    });
    return { state, sender, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
