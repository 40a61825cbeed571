// A small HTTPS server on loopback standing for authorities' sites that misbehave (failing,
// hanging, oversized, redirecting) or for many sites at once: each request goes to the handler of
// its first path segment, as https://localhost:<port>/<segment>/app/alerts.json.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import type { AddressInfo, Socket } from 'node:net';
import { ensureCredentials } from '../../publisher/serve/authority';

export type Handler = (request: IncomingMessage, response: ServerResponse) => void;

export interface DocumentServer {
  /** https://localhost:<port> */
  origin: string;
  /** The certificate authority (PEM) that signed its certificate. */
  ca: string;
  /** Handlers by first path segment; a segment without one gets 404. */
  sites: Map<string, Handler>;
  /** Every request received, in order: its path and headers. */
  requests: { path: string; headers: IncomingMessage['headers'] }[];
  /** TLS connections accepted so far. */
  connections(): number;
  /** Connections open now. */
  open(): number;
  /** Resolves once `predicate` holds, checked after every request received. */
  until(predicate: () => boolean): Promise<void>;
  close(): Promise<void>;
}

export interface DocumentServerOptions {
  /** Answers the segments that have no handler of their own (404 without it). */
  fallback?: Handler;
  /** Whether requests are kept in `requests`; measurements do without. */
  record?: boolean;
}

/** `dataDir` keeps the certificate authority (made on first use, which takes a few seconds). */
export async function startDocumentServer(
  dataDir: string,
  options: DocumentServerOptions = {},
): Promise<DocumentServer> {
  const credentials = await ensureCredentials(dataDir);
  const sites = new Map<string, Handler>();
  const requests: DocumentServer['requests'] = [];
  const sockets = new Set<Socket>();
  let connections = 0;
  let waiters: { predicate: () => boolean; resolve: () => void }[] = [];
  const server: Server = createServer(
    { cert: credentials.cert, key: credentials.key },
    (request, response) => {
      const path = request.url ?? '/';
      if (options.record !== false) requests.push({ path, headers: request.headers });
      const handler = sites.get(path.split('/')[1] ?? '') ?? options.fallback;
      if (handler) handler(request, response);
      else response.writeHead(404).end();
      waiters = waiters.filter((waiter) => !(waiter.predicate() && (waiter.resolve(), true)));
    },
  );
  server.on('secureConnection', (socket: Socket) => {
    connections += 1;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `https://localhost:${(server.address() as AddressInfo).port}`,
    ca: credentials.ca,
    sites,
    requests,
    connections: () => connections,
    open: () => sockets.size,
    until: (predicate) =>
      predicate()
        ? Promise.resolve()
        : new Promise((resolve) => waiters.push({ predicate, resolve })),
    async close() {
      server.closeAllConnections();
      for (const socket of sockets) socket.destroy();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

/** A handler answering an alerts document with an ETag, and 304 to a request that has it. */
export function alertsDocument(
  document: () => unknown,
  validators: { etag?: string; lastModified?: string } = { etag: '"1"' },
): Handler {
  return (request, response) => {
    const { etag, lastModified } = validators;
    const matches =
      (etag !== undefined && request.headers['if-none-match'] === etag) ||
      (etag === undefined &&
        lastModified !== undefined &&
        request.headers['if-modified-since'] === lastModified);
    const headers: Record<string, string> = { 'Cache-Control': 'no-cache' };
    if (etag !== undefined) headers.ETag = etag;
    if (lastModified !== undefined) headers['Last-Modified'] = lastModified;
    if (matches) {
      response.writeHead(304, headers).end();
      return;
    }
    headers['Content-Type'] = 'application/json';
    response.writeHead(200, headers).end(JSON.stringify(document()));
  };
}
