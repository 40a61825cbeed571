/** A refused change, with the French sentence to show; nothing was written. */
export class AlertInputError extends Error {}
