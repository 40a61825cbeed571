import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import {
  alertsDocument,
  checkAlerts,
  checkManifest,
  checkPush,
  manifestDocument,
  manifestIsValid,
  push,
  runs,
  untouched,
} from '../testing/web/documentProperties';
import { normaliseAlerts } from './alerts.ts';
import { normaliseManifest, normalisePush, TenantError, type TenantManifest } from './manifest.ts';

describe('normalisers over arbitrary input', () => {
  it('normaliseManifest gives a manifest obeying every field rule, or refuses with a TenantError', () => {
    fc.assert(
      fc.property(manifestDocument, (document) => {
        let manifest: TenantManifest | null = null;
        let error: unknown = null;
        try {
          manifest = untouched(document, normaliseManifest);
        } catch (caught) {
          error = caught;
        }
        if (manifestIsValid(document)) {
          expect(error).toBeNull();
          checkManifest(document, manifest!);
        } else {
          expect(error).toBeInstanceOf(TenantError);
          expect((error as Error).message).toBe(
            'Les informations de la collectivité sont invalides.',
          );
        }
      }),
      runs,
    );
  });

  it('normalisePush never throws and keeps only complete, valid settings', () => {
    fc.assert(
      fc.property(push, (value) => checkPush(value, untouched(value, normalisePush))),
      runs,
    );
  });

  it('normaliseAlerts never throws and keeps exactly the valid items, in order', () => {
    fc.assert(
      fc.property(alertsDocument, (document) =>
        checkAlerts(document, untouched(document, normaliseAlerts)),
      ),
      runs,
    );
  });
});
