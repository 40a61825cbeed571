// Records for tests, valid as built: each test overrides only the fields it is about.
import {
  normaliseManifest,
  type Alert,
  type Collectivite,
  type TenantManifest,
} from '@civora/documents';
import type { TenantData } from '../../web/lib/tenant';

/** A commune of the registry, its site named after its slug. */
export function tenantEntry(slug: string, fields: Partial<Collectivite> = {}): Collectivite {
  return {
    slug,
    name: slug,
    type: 'commune',
    epci: null,
    site: `https://${slug}.example/`,
    portal: null,
    logo: null,
    ...fields,
  };
}

/** A valid normalised manifest for screen tests. */
export function manifest(overrides: Partial<TenantManifest> = {}): TenantManifest {
  return {
    name: 'Saint-Dié',
    shortName: 'Saint-Dié',
    description: '',
    themeColor: '#1f3a5f',
    backgroundColor: '#ffffff',
    icon: null,
    siteUrl: 'https://www.saint-die.example/',
    portalUrl: null,
    accessibilityUrl: null,
    notificationsUrl: null,
    push: null,
    contact: { address: '', phone: '', email: '' },
    openingHours: [],
    sections: [],
    ...overrides,
  };
}

export function tenant(overrides: Partial<TenantManifest> = {}, alerts: Alert[] = []): TenantData {
  return { manifest: manifest(overrides), alerts, fetchedAt: 0 };
}

/** An alert as the page keeps it, which is also a valid item of an alerts document. */
export function alert(overrides: Partial<Alert> = {}): Alert {
  return {
    id: 1,
    title: "Coupure d'eau",
    text: '',
    level: 'urgent',
    start: '2024-05-01T08:00:00+02:00',
    end: null,
    ...overrides,
  };
}

export const subscribeUrl = (slug: string) => `https://${slug}.example/push/subscribe`;
export const unsubscribeUrl = (slug: string) => `https://${slug}.example/push/unsubscribe`;

/**
 * The manifest of a tenant on `https://<slug>.example/` that offers alerts, with push settings
 * signed by `key` at its own push addresses, or none when `key` is null.
 */
export function pushManifest(slug: string, key: string | null, name = slug): TenantManifest {
  return normaliseManifest({
    name,
    site_url: `https://${slug}.example/`,
    sections: ['alerts'],
    push: key && {
      public_key: key,
      subscribe_url: subscribeUrl(slug),
      unsubscribe_url: unsubscribeUrl(slug),
    },
  });
}
