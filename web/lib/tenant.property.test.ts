import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { isPlainObject } from '@civora/documents';
import {
  alertItem,
  anyJson,
  checkAlerts,
  checkManifest,
  document,
  field,
  httpsUrl,
  manifestDocument,
  manifestIsValid,
  mostly,
  runs,
} from '../../testing/web/documentProperties';
import type { LocalStore } from './store';
import { readTenantCache, type TenantData } from './tenant';

function storeHolding(text: string | null): LocalStore {
  return { getItem: () => text, setItem: () => undefined } as unknown as LocalStore;
}

/** A manifest document whose required fields pass, the others as arbitrary as above. */
const passingManifest = fc
  .tuple(
    manifestDocument,
    fc.string().map((text) => `V${text}`),
    httpsUrl,
  )
  .map(([document, name, siteUrl]) =>
    isPlainObject(document) ? { ...document, name, site_url: siteUrl } : document,
  );

const cachedText = fc.oneof(
  fc.constant(null),
  fc.string(),
  anyJson.map((value) => JSON.stringify(value)),
  {
    weight: 6,
    arbitrary: document({
      manifest: mostly(passingManifest, manifestDocument),
      alerts: mostly(fc.array(alertItem)),
      fetchedAt: mostly(
        fc.integer({ min: 0, max: 4_000_000_000_000 }),
        fc.double(),
        fc.constantFrom(8.64e15, -8.64e15, 8.64e15 + 1, 1e300),
      ),
    }).map((value) => JSON.stringify(value) ?? 'null'),
  },
);

describe('cache reading over arbitrary input', () => {
  it('readTenantCache never throws and gives null or data obeying every rule', () => {
    fc.assert(
      fc.property(cachedText, (text) => {
        const data: TenantData | null = readTenantCache(storeHolding(text), 'v');
        let cached: unknown = null;
        try {
          cached = JSON.parse(text ?? 'null');
        } catch {
          // Not JSON: no data expected.
        }
        const fetchedAt = field(cached, 'fetchedAt');
        const usable =
          typeof fetchedAt === 'number' &&
          Math.abs(fetchedAt) <= 8.64e15 &&
          manifestIsValid(field(cached, 'manifest'));
        if (!usable) {
          expect(data).toBeNull();
          return;
        }
        expect(data).not.toBeNull();
        expect(Object.keys(data!).sort()).toEqual(['alerts', 'fetchedAt', 'manifest']);
        expect(data!.fetchedAt).toBe(fetchedAt);
        checkManifest(field(cached, 'manifest'), data!.manifest);
        checkAlerts({ items: field(cached, 'alerts') }, data!.alerts);
      }),
      runs,
    );
  });
});
