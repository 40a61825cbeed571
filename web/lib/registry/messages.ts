// How the registry worker's answers cross to the page: the page reads a message in one task, so
// an answer's long texts cross one message each, ahead of it. Kept apart from the jobs
// themselves, whose code the page's own build loads only where no worker serves.
import type { RegistryAnswer } from './worker/answers';

/** One of an answer's long texts, sent ahead of it in a message of its own. */
export interface AnswerText {
  id: number;
  text: string;
}

export type WorkerMessage = RegistryAnswer | AnswerText;

/** A message as the worker posts it, with the buffers it hands over. */
export interface Posted {
  message: WorkerMessage;
  transfer: ArrayBuffer[];
}

/**
 * The messages that carry an answer. The page reads each message in one task: the slugs, names
 * and folded names of the national registry (a million and a half characters) in the answer
 * itself took it 30 to 90 ms at once, so each crosses ahead of the answer on its own.
 */
export function inMessages(answer: RegistryAnswer, transfer: ArrayBuffer[]): Posted[] {
  const { outcome } = answer;
  if (outcome === null || outcome === 'unchanged') return [{ message: answer, transfer }];
  const { registry, index } = outcome;
  const texts = [registry.slugs, registry.names, ...(index ? [index.folded] : [])];
  const emptied: RegistryAnswer = {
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
  read(message: WorkerMessage): RegistryAnswer | null {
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
