// Push endpoints are written by anyone on the internet: a sender that posted to whatever address
// it was handed could be steered at the authority's own network (its router, an intranet, the
// cloud's metadata service). Only names that resolve to public addresses are reached; the local
// publisher, where every push service is on loopback, may also reach loopback.
import { lookup as dnsLookup, type LookupAddress } from 'node:dns';
import { BlockList, isIP, type LookupFunction } from 'node:net';

export interface EndpointPolicy {
  /** Loopback names and the literals 127.0.0.1 and ::1 are allowed (the local publisher). */
  allowLoopback: boolean;
}

/** Why an endpoint's host is refused; the message is French, for whoever subscribed. */
export class EndpointRefused extends Error {
  constructor(
    message: string,
    readonly reason: 'literal' | 'private' | 'unknown',
  ) {
    super(message);
  }
}

const LITERAL_MESSAGE =
  'L’adresse « endpoint » doit nommer son service de notification, pas une adresse IP.';
const PRIVATE_MESSAGE =
  'L’adresse « endpoint » mène à un réseau privé ou local : elle est refusée.';
const UNKNOWN_MESSAGE = 'Le service de notification de l’adresse « endpoint » est introuvable.';

const loopback = new BlockList();
loopback.addSubnet('127.0.0.0', 8, 'ipv4');
loopback.addAddress('::1', 'ipv6');

/** Everything that is not the public internet. IPv4-mapped IPv6 addresses match the IPv4 rules. */
const notPublic = new BlockList();
for (const [network, prefix] of [
  ['0.0.0.0', 8], // "this network", 0.0.0.0 reaching the host itself
  ['10.0.0.0', 8],
  ['100.64.0.0', 10], // carrier-grade NAT
  ['127.0.0.0', 8],
  ['169.254.0.0', 16], // link-local, cloud metadata services
  ['172.16.0.0', 12],
  ['192.0.0.0', 24],
  ['192.0.2.0', 24],
  ['192.168.0.0', 16],
  ['198.18.0.0', 15],
  ['198.51.100.0', 24],
  ['203.0.113.0', 24],
  ['224.0.0.0', 4], // multicast
  ['240.0.0.0', 4], // reserved and broadcast
] as const) {
  notPublic.addSubnet(network, prefix, 'ipv4');
}
for (const [network, prefix] of [
  ['::', 96], // unspecified, loopback and the old IPv4-compatible form
  ['::ffff:0:0:0', 96], // IPv4-translated (SIIT): a translator of the host's own network
  ['64:ff9b:1::', 48], // local-use NAT64, whose prefix each network gives a meaning of its own
  ['100::', 64], // discard
  ['2001:db8::', 32], // documentation
  ['fc00::', 7], // unique local
  ['fe80::', 10], // link-local
  ['fec0::', 10], // old site-local
  ['ff00::', 8], // multicast
] as const) {
  notPublic.addSubnet(network, prefix, 'ipv6');
}

/** The IPv4 address that a translated IPv6 address (NAT64, 6to4) carries, if any. */
function embeddedIpv4(address: string): string | null {
  const groups = expandIpv6(address);
  if (!groups) return null;
  const quad = (high: number, low: number) =>
    `${high >> 8}.${high & 0xff}.${low >> 8}.${low & 0xff}`;
  // 64:ff9b::/96 reaches the IPv4 address in its last 32 bits; 2002::/16 the one after its prefix.
  const nat64 = [0x64, 0xff9b, 0, 0, 0, 0].every((group, index) => groups[index] === group);
  if (nat64) return quad(groups[6]!, groups[7]!);
  if (groups[0] === 0x2002) return quad(groups[1]!, groups[2]!);
  return null;
}

/** The eight 16-bit groups of an IPv6 address (a trailing dotted IPv4 part included). */
export function expandIpv6(address: string): number[] | null {
  let text = address;
  const dotted = /(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(text);
  if (dotted) {
    const [a, b, c, d] = dotted.slice(1).map(Number) as [number, number, number, number];
    text = `${text.slice(0, dotted.index)}${((a << 8) | b).toString(16)}:${((c << 8) | d).toString(16)}`;
  }
  const [head, tail] = text.split('::') as [string, string | undefined];
  const parse = (part: string | undefined) =>
    part ? part.split(':').map((group) => parseInt(group, 16)) : [];
  const front = parse(head);
  const back = parse(tail);
  const fill = tail === undefined ? 0 : 8 - front.length - back.length;
  const groups = [...front, ...new Array<number>(fill).fill(0), ...back];
  return groups.length === 8 ? groups : null;
}

/** Whether the sender may connect to this address. */
export function addressAllowed(address: string, policy: EndpointPolicy): boolean {
  const family = isIP(address);
  if (family === 0) return false;
  const type = family === 4 ? 'ipv4' : 'ipv6';
  if (loopback.check(address, type)) return policy.allowLoopback;
  if (notPublic.check(address, type)) return false;
  const inner = family === 6 ? embeddedIpv4(address) : null;
  return inner === null || addressAllowed(inner, { allowLoopback: false });
}

/** The host of an endpoint as a connection uses it: without the brackets of an IPv6 literal. */
export function endpointHostname(endpoint: string): string {
  return new URL(endpoint).hostname.replace(/^\[(.*)\]$/, '$1');
}

/** Refuses an IP literal as a host, except loopback ones where the policy allows loopback. */
export function checkLiteralHost(host: string, policy: EndpointPolicy): void {
  if (isIP(host) === 0) return;
  if (policy.allowLoopback && (host === '127.0.0.1' || host === '::1')) return;
  throw new EndpointRefused(LITERAL_MESSAGE, 'literal');
}

function resolveAll(host: string): Promise<LookupAddress[]> {
  return new Promise((resolve, reject) =>
    dnsLookup(host, { all: true, verbatim: true }, (error, addresses) =>
      error ? reject(error) : resolve(addresses),
    ),
  );
}

/** The addresses a name resolves to, all of them allowed; refused when any one is not. */
async function allowedAddresses(host: string, policy: EndpointPolicy): Promise<LookupAddress[]> {
  let addresses: LookupAddress[];
  try {
    addresses = await resolveAll(host);
  } catch {
    throw new EndpointRefused(UNKNOWN_MESSAGE, 'unknown');
  }
  if (addresses.length === 0) throw new EndpointRefused(UNKNOWN_MESSAGE, 'unknown');
  // One bad address refuses the name: a name pointing at both a public and a private address is
  // someone trying their luck.
  if (!addresses.every(({ address }) => addressAllowed(address, policy))) {
    throw new EndpointRefused(PRIVATE_MESSAGE, 'private');
  }
  return addresses;
}

/** Refuses an endpoint whose host the sender must not reach. */
export async function checkHost(endpoint: string, policy: EndpointPolicy): Promise<void> {
  const host = endpointHostname(endpoint);
  checkLiteralHost(host, policy);
  if (isIP(host) === 0) await allowedAddresses(host, policy);
}

/**
 * A `lookup` for the sender's connections: it checks the very addresses the connection is made
 * to, so a name that resolved to a public address when it was subscribed and to a private one
 * now (DNS can change) is refused at connection time.
 */
export function checkedLookup(policy: EndpointPolicy): LookupFunction {
  return (hostname, options, callback) => {
    allowedAddresses(hostname, policy).then(
      (addresses) => {
        const family =
          options.family === 'IPv4' ? 4 : options.family === 'IPv6' ? 6 : options.family;
        const wanted = family ? addresses.filter((entry) => entry.family === family) : addresses;
        if (wanted.length === 0) {
          callback(Object.assign(new Error(UNKNOWN_MESSAGE), { code: 'ENOTFOUND' }), '', 0);
        } else if (options.all) {
          (callback as unknown as (error: null, all: LookupAddress[]) => void)(null, wanted);
        } else {
          callback(null, wanted[0]!.address, wanted[0]!.family);
        }
      },
      (error: EndpointRefused) =>
        callback(
          Object.assign(error, { code: error.reason === 'unknown' ? 'ENOTFOUND' : 'EACCES' }),
          '',
          0,
        ),
    );
  };
}
