export type SectionName = 'alerts' | 'news' | 'events' | 'demarches' | 'practical_info';
export type AlertLevel = 'urgent' | 'important' | 'information';

export interface PushSettings {
  publicKey: string;
  subscribeUrl: string;
  unsubscribeUrl: string;
}

export interface Contact {
  address: string;
  phone: string;
  email: string;
}

export interface TenantManifest {
  name: string;
  shortName: string;
  description: string;
  themeColor: string;
  backgroundColor: string;
  icon: string | null;
  siteUrl: string;
  portalUrl: string | null;
  accessibilityUrl: string | null;
  notificationsUrl: string | null;
  push: PushSettings | null;
  contact: Contact;
  openingHours: string[];
  sections: SectionName[];
}

export interface Alert {
  id: number;
  title: string;
  text: string;
  level: AlertLevel;
  start: string;
  end: string | null;
}

export interface TenantData {
  manifest: TenantManifest;
  alerts: Alert[];
  fetchedAt: number;
}
