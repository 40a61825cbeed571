import { AlertInputError } from './inputError';

/**
 * The alert id a command line or a request names, as digits. Past the integers JavaScript reads
 * exactly the number would be rounded, and another alert withdrawn in its place.
 */
export function alertIdOf(digits: string): number {
  const id = Number(digits);
  if (!Number.isSafeInteger(id)) {
    throw new AlertInputError(
      `Identifiant ${digits} hors limites : un identifiant d’alerte va de ` +
        `-${Number.MAX_SAFE_INTEGER} à ${Number.MAX_SAFE_INTEGER}.`,
    );
  }
  return id;
}
