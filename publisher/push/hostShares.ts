// Reads of sites that share a host (a hosting platform serving many authorities) go a few at a
// time, as many as the connections kept to that host. Sites that failed at their last read,
// often by hanging until their deadline, may hold only a small share of those: a handful of
// broken sites must not leave the host's working ones waiting behind them, read after read.

export interface HostShares {
  /** Runs `read` once the host has room for it, in the order asked, failing sites in their share. */
  run<T>(host: string, failing: boolean, read: () => Promise<T>): Promise<T>;
}

interface Host {
  active: number;
  activeFailing: number;
  waiting: { failing: boolean; start: () => void }[];
}

/** `perHost` reads at once to one host, of which at most `failingPerHost` of failing sites. */
export function hostShares(perHost: number, failingPerHost: number): HostShares {
  const hosts = new Map<string, Host>();
  const admits = (host: Host, failing: boolean) =>
    host.active < perHost && (!failing || host.activeFailing < failingPerHost);
  const wake = (key: string, host: Host) => {
    // Past a failing site left waiting for its share, the next working one may go.
    for (let index = 0; index < host.waiting.length && host.active < perHost;) {
      const next = host.waiting[index]!;
      if (admits(host, next.failing)) {
        host.waiting.splice(index, 1);
        next.start();
      } else {
        index += 1;
      }
    }
    if (host.active === 0 && host.waiting.length === 0) hosts.delete(key);
  };
  return {
    async run(key, failing, read) {
      let host = hosts.get(key);
      if (!host) {
        host = { active: 0, activeFailing: 0, waiting: [] };
        hosts.set(key, host);
      }
      const held = host;
      await new Promise<void>((resolve) => {
        held.waiting.push({
          failing,
          start: () => {
            held.active += 1;
            if (failing) held.activeFailing += 1;
            resolve();
          },
        });
        wake(key, held);
      });
      try {
        return await read();
      } finally {
        held.active -= 1;
        if (failing) held.activeFailing -= 1;
        wake(key, held);
      }
    },
  };
}
