// What one client, or all of them together, may add to the store. Anyone may post
// subscriptions, each of which costs a push at every alert: one client posting thousands, or a
// site's count growing without end, is refused with a 429. An address is counted per hour rather
// than for good, since a carrier's NAT puts many subscribers behind one; an IPv6 client counts
// as its /64, which a single subscriber holds whole. A sender may also take only the push
// services it names (the browsers' and the UnifiedPush distributors its subscribers use).
import { isIP } from 'node:net';
import type { Clock } from './clock';
import { endpointHostname, expandIpv6 } from './endpointAddress';
import { SubscriptionRefused } from './subscriptionBody';

export interface SubscriptionLimits {
  /** Subscriptions one client address (an IPv6 /64) may post in an hour. */
  perAddressPerHour: number;
  /** Subscriptions an authority may have. */
  perSite: number;
  /**
   * The push services' host names taken (`*.example.net` for any name under example.net);
   * every public one when null.
   */
  pushServices: readonly string[] | null;
}

export const DEFAULT_SUBSCRIPTION_LIMITS: SubscriptionLimits = {
  perAddressPerHour: 200,
  perSite: 1_000_000,
  pushServices: null,
};

const HOUR_MS = 3600_000;
/** A site's count is read from the store again after this long; counted here meanwhile. */
const SITE_COUNT_LIFE_MS = 60_000;

const ADDRESS_MESSAGE =
  'Trop d’abonnements envoyés depuis cette adresse : réessayez dans une heure.';
const SITE_MESSAGE =
  'Cette collectivité a atteint le nombre maximal d’abonnements : l’abonnement est refusé.';
const SERVICE_MESSAGE =
  'Le service de notification de l’adresse « endpoint » n’est pas accepté par cet expéditeur.';

/** The part of a client's address that one subscriber holds: IPv4 whole, IPv6 its /64. */
export function clientOf(address: string): string {
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(address);
  if (mapped) return mapped[1]!;
  if (isIP(address) !== 6) return address;
  const groups = expandIpv6(address);
  return groups
    ? `${groups
        .slice(0, 4)
        .map((group) => group.toString(16))
        .join(':')}::/64`
    : address;
}

/** Whether a host name is one of the names given, `*.name` standing for any name under it. */
export function namedService(host: string, names: readonly string[]): boolean {
  const name = host.toLowerCase().replace(/\.$/, '');
  return names.some((entry) => {
    const given = entry.toLowerCase();
    return given.startsWith('*.') ? name.endsWith(given.slice(1)) : name === given;
  });
}

export interface SubscriptionGate {
  /**
   * Refuses (SubscriptionRefused) a subscription to that authority, from that client, at that
   * endpoint, when a limit forbids it; otherwise counts it.
   */
  admit(tenant: string, client: string | null, endpoint: string): Promise<void>;
}

export function subscriptionGate(
  limits: SubscriptionLimits,
  countOf: (tenant: string) => Promise<number>,
  clock: Clock,
): SubscriptionGate {
  let hour = -1;
  let byClient = new Map<string, number>();
  const sites = new Map<string, { count: number; readAt: number }>();

  const siteCount = async (tenant: string) => {
    const kept = sites.get(tenant);
    if (kept && clock.now() - kept.readAt < SITE_COUNT_LIFE_MS) return kept;
    const fresh = { count: await countOf(tenant), readAt: clock.now() };
    sites.set(tenant, fresh);
    return fresh;
  };

  return {
    async admit(tenant, client, endpoint) {
      if (limits.pushServices && !namedService(endpointHostname(endpoint), limits.pushServices)) {
        throw new SubscriptionRefused(422, SERVICE_MESSAGE);
      }
      const now = Math.floor(clock.now() / HOUR_MS);
      if (now !== hour) {
        hour = now;
        byClient = new Map();
      }
      const key = client === null ? null : clientOf(client);
      const posted = key === null ? 0 : (byClient.get(key) ?? 0);
      if (posted >= limits.perAddressPerHour) throw new SubscriptionRefused(429, ADDRESS_MESSAGE);
      const site = await siteCount(tenant);
      if (site.count >= limits.perSite) throw new SubscriptionRefused(429, SITE_MESSAGE);
      if (key !== null) byClient.set(key, posted + 1);
      site.count += 1;
    },
  };
}
