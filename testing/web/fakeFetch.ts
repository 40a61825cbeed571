// The one fake network of the page's unit tests, handed to the code as its `fetch`: it answers
// by address, records every request, and can hold a request until the test lets it go. The
// browser tests serve their documents for real instead.

export interface FetchCall {
  url: string;
  init: RequestInit | undefined;
}

/**
 * How an address answers: a response (each request gets a fresh copy), a status with an empty
 * body, an error to throw, or `offline`, the browser's own failure for a host out of reach.
 */
export type FetchAnswer = Response | number | Error | 'offline';

export interface FakeFetchOptions {
  answers?: Iterable<[string, FetchAnswer]> | Record<string, FetchAnswer>;
  /** What an address without an answer gets: by default it is out of reach. */
  otherwise?: FetchAnswer | ((call: FetchCall) => FetchAnswer);
}

/** A JSON document as a server sends it. */
export function jsonResponse(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

function entries(answers: FakeFetchOptions['answers']): Iterable<[string, FetchAnswer]> {
  if (answers === undefined) return [];
  return Symbol.iterator in answers ? answers : Object.entries(answers);
}

function respond(answer: FetchAnswer): Response {
  if (answer === 'offline') throw new TypeError('Failed to fetch');
  if (answer instanceof Error) throw answer;
  if (typeof answer === 'number') return new Response(null, { status: answer });
  return answer.clone();
}

export function fakeFetch(options: FakeFetchOptions = {}) {
  const answers = new Map(entries(options.answers));
  const otherwise = options.otherwise ?? 'offline';
  const calls: FetchCall[] = [];
  /** The address and parsed JSON body of each request that sent one, in order. */
  const posts: [string, unknown][] = [];
  const held = new Map<string, Promise<void>>();
  let pending = 0;
  const fetchFn = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const call = { url: input instanceof Request ? input.url : String(input), init };
    calls.push(call);
    if (typeof init?.body === 'string') posts.push([call.url, JSON.parse(init.body)]);
    pending += 1;
    try {
      const gate = held.get(call.url);
      held.delete(call.url);
      // The answer is chosen when the request is answered, as a real server would.
      if (gate) await gate;
      const answer = answers.get(call.url);
      if (answer !== undefined) return respond(answer);
      return respond(typeof otherwise === 'function' ? otherwise(call) : otherwise);
    } finally {
      pending -= 1;
    }
  }) as typeof fetch;
  return {
    fetchFn,
    answers,
    calls,
    posts,
    urls: () => calls.map((call) => call.url),
    inFlight: () => pending,
    /** Holds the next request to the address until the returned function is called. */
    hold(url: string): () => void {
      let release!: () => void;
      held.set(url, new Promise<void>((resolve) => (release = resolve)));
      return release;
    },
  };
}

export type FakeFetch = ReturnType<typeof fakeFetch>;
