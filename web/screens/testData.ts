import type { Alert, TenantData, TenantManifest } from '../lib/tenant';

/** A valid normalised manifest for screen tests; each test overrides what it is about. */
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
