// What becomes of a push after its push service answered, or failed to. Push services shed load
// with 429 and 5xx and expect the sender to come back later, slower each time; it comes back
// for as long as the message is worth delivering, however many attempts that takes.

/** What one attempt gave. */
export type PushAnswer =
  | { kind: 'answered'; status: number; retryAfter: string | null }
  /** No answer: the network failed, or the address was refused before connecting. */
  | { kind: 'failed'; refused: boolean; error: Error };

export type NextStep =
  | { kind: 'accepted' }
  /** The subscription no longer exists at the push service. */
  | { kind: 'gone' }
  | { kind: 'refused' }
  | { kind: 'retry'; at: number };

const SECOND = 1000;
/** The delay after the first failure; each further failure doubles it. */
export const FIRST_RETRY_MS = 10 * SECOND;
export const LONGEST_RETRY_MS = 3600 * SECOND;

/** The delay a Retry-After header asks for (seconds, or an HTTP date); null when unreadable. */
export function retryAfterMs(header: string | null, now: number): number | null {
  if (header === null) return null;
  const text = header.trim();
  if (/^\d+$/.test(text)) return Number(text) * SECOND;
  const date = Date.parse(text);
  return Number.isNaN(date) ? null : Math.max(0, date - now);
}

function growingDelay(attempts: number): number {
  return Math.min(LONGEST_RETRY_MS, FIRST_RETRY_MS * 2 ** Math.max(0, attempts - 1));
}

/**
 * The step after an attempt. `attempts` counts this one; `expiresAt` is when the alert stops
 * being worth delivering: a retry that would come later is given up.
 */
export function nextStep(
  answer: PushAnswer,
  attempts: number,
  now: number,
  expiresAt: number,
): NextStep {
  let delay: number;
  if (answer.kind === 'failed') {
    if (answer.refused) return { kind: 'refused' };
    delay = growingDelay(attempts);
  } else if (answer.status >= 200 && answer.status < 300) {
    return { kind: 'accepted' };
  } else if (answer.status === 404 || answer.status === 410) {
    return { kind: 'gone' };
  } else if (answer.status === 429 || answer.status >= 500) {
    // The service's word is the least it asks for, never a reason to come back sooner than
    // after any failure: a service shedding load that answers "now" (0, 1, a date gone by)
    // would otherwise be asked again every second while it recovers.
    const asked = retryAfterMs(answer.retryAfter, now) ?? 0;
    delay = Math.max(growingDelay(attempts), asked);
  } else {
    // 400, 401, 403, 413…: the same message would be refused again.
    return { kind: 'refused' };
  }
  const at = now + delay;
  return at < expiresAt ? { kind: 'retry', at } : { kind: 'refused' };
}
