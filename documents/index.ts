// The documents that tenants and registry hosts publish, as both the page and the publishing
// kit read them: their types, their normalisers, the problems those report, and their paths.
export {
  ALERT_LEVELS,
  MAX_ALERTS,
  normaliseAlerts,
  notificationTitle,
  readAlerts,
  readAlertsDocument,
} from './alerts.ts';
export type { Alert, AlertLevel } from './alerts.ts';
export { contrastColor, contrastRatio, edgeColor } from './contrast.ts';
export { formatDate } from './dateFormat.ts';
export { parseDateText, readDateText } from './dateText.ts';
export type { DateReading, DateRefusal } from './dateText.ts';
export { isHttpsUrl } from './https.ts';
export { isPlainObject } from './json.ts';
export {
  DEFAULT_BACKGROUND_COLOR,
  DEFAULT_THEME_COLOR,
  INVALID_MANIFEST_MESSAGE,
  normaliseManifest,
  normalisePush,
  SECTION_NAMES,
  TenantError,
} from './manifest.ts';
export type { Contact, PushSettings, SectionName, TenantManifest } from './manifest.ts';
export { ALERTS_DOCUMENT, MANIFEST_DOCUMENT, REGISTRY_DOCUMENT, siteBase } from './paths.ts';
export { ignore, within } from './problems.ts';
export type { Effect, JsonPath, Problem, Report, Rule } from './problems.ts';
export {
  RegistryError,
  validateCollectivite,
  validateRegistry,
  validateRegistrySteps,
} from './registry.ts';
export type { Collectivite, Registry, TenantType } from './registry.ts';
export { finish } from './steps.ts';
export type { Steps } from './steps.ts';
