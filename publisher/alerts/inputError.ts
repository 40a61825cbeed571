/** A field of a new alert, as the back office's form names it. */
export type AlertField = 'level' | 'title' | 'text' | 'end';

/**
 * A refused change, with the French sentence to show and the field at fault when one is;
 * nothing was written.
 */
export class AlertInputError extends Error {
  constructor(
    message: string,
    readonly field: AlertField | null = null,
  ) {
    super(message);
  }
}
