// Everything that crosses between the page and the registry worker: what the worker is asked, and
// its answers on their way back. The page reads a message in one task, so an answer's long texts
// cross one message each, ahead of it. Kept apart from the answering itself, whose code the
// page's own build loads only where no worker serves.
import type { IndexParts } from '../picker/search';

/**
 * A job: the stored copy to read (`text`, a copy still in localStorage, else null to read it from
 * IndexedDB), or the registry host's document to fetch and compare with `known`, the source of
 * the list in use.
 */
export type Asked =
  { kind: 'stored'; text: string | null } | { kind: 'refresh'; url: string; known: string | null };

/** A job as the worker receives it. */
export type ToWorker = Asked & { id: number };

/**
 * A registry in a form that crosses at little cost: a few long strings and typed arrays instead
 * of tens of thousands of records (made and read in `prepare/parts.ts`).
 */
export interface RegistryParts {
  /** Every slug end to end, and where each ends. */
  slugs: string;
  slugEnds: Int32Array;
  names: string;
  nameEnds: Int32Array;
  /** Per entry: an intercommunalité; a portal, a logo, a site written out among `extras`. */
  kinds: Uint8Array;
  /** 0 for no intercommunalité, else 1 + its place in the list. */
  epci: Int32Array;
  /** For a site not written out: the number of its pattern around the slug. */
  sites: Int32Array;
  /** Text before and after the slug, two strings per pattern. */
  patterns: string[];
  /** Sites written out, portals and logos, in entry order. */
  extras: string[];
}

/** A prepared registry as it crosses back to the page. */
export interface PreparedParts {
  registry: RegistryParts;
  index: IndexParts | null;
  source: string;
  stored: string | null;
  inDatabase: boolean;
}

export interface Answer {
  id: number;
  outcome: PreparedParts | 'unchanged' | null;
}

/** One of an answer's long texts, sent ahead of it in a message of its own. */
export interface AnswerText {
  id: number;
  text: string;
}

export type ToPage = Answer | AnswerText;

/** A message as the worker posts it, with the buffers it hands over. */
export interface Posted {
  message: ToPage;
  transfer: ArrayBuffer[];
}

/**
 * The messages that carry an answer. The page reads each message in one task: the slugs, names
 * and folded names of the national registry (a million and a half characters) in the answer
 * itself took it 30 to 90 ms at once, so each crosses ahead of the answer on its own.
 */
export function inMessages(answer: Answer, transfer: ArrayBuffer[]): Posted[] {
  const { outcome } = answer;
  if (outcome === null || outcome === 'unchanged') return [{ message: answer, transfer }];
  const { registry, index } = outcome;
  const texts = [registry.slugs, registry.names, ...(index ? [index.folded] : [])];
  const emptied: Answer = {
    id: answer.id,
    outcome: {
      ...outcome,
      registry: { ...registry, slugs: '', names: '' },
      index: index && { ...index, folded: '' },
    },
  };
  return [
    ...texts.map((text) => ({ message: { id: answer.id, text }, transfer: [] })),
    { message: emptied, transfer },
  ];
}

/** Puts answers together again from the worker's messages, taken in the order they came. */
export class AnswerReader {
  private readonly texts = new Map<number, string[]>();

  /** The answer that `message` completes, or null when more of it is to come. */
  read(message: ToPage): Answer | null {
    const texts = this.texts.get(message.id) ?? [];
    if ('text' in message) {
      this.texts.set(message.id, [...texts, message.text]);
      return null;
    }
    this.texts.delete(message.id);
    const { outcome } = message;
    if (outcome === null || outcome === 'unchanged') return message;
    const [slugs = '', names = '', folded = ''] = texts;
    return {
      id: message.id,
      outcome: {
        ...outcome,
        registry: { ...outcome.registry, slugs, names },
        index: outcome.index && { ...outcome.index, folded },
      },
    };
  }

  /** Forgets the texts of answers that will not come. */
  clear(): void {
    this.texts.clear();
  }
}
