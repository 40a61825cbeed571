// One GET to a server the kit does not run, with bounds on what it may cost: the size of the
// body, how long the server may stay silent, how long the whole answer may take. The checker and
// the alert sender's remote reads both read documents from servers anyone may set up.
import type { Agent as HttpAgent, IncomingHttpHeaders } from 'node:http';
import { request as httpRequest } from 'node:http';
import { request as httpsRequest, type Agent as HttpsAgent } from 'node:https';
import { realClock, type Clock, type Timer } from './push/clock';

export interface GetAnswer {
  status: number;
  headers: IncomingHttpHeaders;
  body: Buffer;
}

export interface GetBounds {
  /** The largest body read, in bytes. */
  maxBytes: number;
  /** The longest the server may stay silent; none when absent. */
  idleMs?: number;
  /**
   * The longest the whole answer may take, however steadily it comes, from when the request has
   * a connection: time spent waiting for one, behind other requests to the same host, is not
   * the server's.
   */
  totalMs: number;
}

export interface GetOptions {
  headers?: Record<string, string>;
  bounds: GetBounds;
  /** A keep-alive agent of the URL's scheme, when connections are to be reused. */
  agent?: HttpAgent | HttpsAgent;
  /** Certificate authorities (PEM) to trust instead of Node's own, without an agent. */
  ca?: string[];
  /** The clock of the deadline of the whole answer (tests step it). */
  clock?: Clock;
}

/** A bound passed: the body was too large, the server fell silent, or it sent too slowly. */
export class GetFailure extends Error {
  constructor(readonly reason: 'too-large' | 'silent' | 'slow') {
    super(
      reason === 'too-large'
        ? 'body too large'
        : reason === 'silent'
          ? 'no answer in time'
          : 'answer too slow',
    );
  }
}

export function boundedGet(url: URL, options: GetOptions): Promise<GetAnswer> {
  const { bounds } = options;
  const request = url.protocol === 'http:' ? httpRequest : httpsRequest;
  return new Promise((resolve, reject) => {
    let settled = false;
    let deadline: Timer | null = null;
    const settle = (outcome: GetAnswer | Error) => {
      if (settled) return;
      settled = true;
      deadline?.cancel();
      if (outcome instanceof Error) {
        outgoing.destroy();
        reject(outcome);
      } else {
        resolve(outcome);
      }
    };
    const outgoing = request(
      url,
      {
        headers: options.headers,
        agent: options.agent,
        ca: options.ca,
        timeout: bounds.idleMs,
      },
      (incoming) => {
        if (Number(incoming.headers['content-length']) > bounds.maxBytes) {
          settle(new GetFailure('too-large'));
          return;
        }
        const chunks: Buffer[] = [];
        let length = 0;
        incoming.on('data', (chunk: Buffer) => {
          length += chunk.length;
          if (length > bounds.maxBytes) settle(new GetFailure('too-large'));
          else chunks.push(chunk);
        });
        incoming.on('end', () =>
          settle({
            status: incoming.statusCode ?? 0,
            headers: incoming.headers,
            body: Buffer.concat(chunks),
          }),
        );
        incoming.on('error', settle);
      },
    );
    // The idle timeout alone never ends a server that sends a byte now and then.
    outgoing.once('socket', () => {
      if (settled) return;
      deadline = (options.clock ?? realClock).setTimer(bounds.totalMs, () =>
        settle(new GetFailure('slow')),
      );
    });
    outgoing.on('timeout', () => settle(new GetFailure('silent')));
    outgoing.on('error', settle);
    outgoing.end();
  });
}
