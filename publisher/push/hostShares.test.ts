import { describe, expect, it } from 'vitest';
import { hostShares } from './hostShares';

/** A read that ends when the test says so, noting when it started. */
function reads() {
  const started: string[] = [];
  const ends = new Map<string, () => void>();
  const read = (name: string) => () =>
    new Promise<string>((resolve) => {
      started.push(name);
      ends.set(name, () => resolve(name));
    });
  const end = async (name: string) => {
    ends.get(name)!();
    // Lets the share hand the freed place on.
    await new Promise((resolve) => setImmediate(resolve));
  };
  return { started, read, end };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

describe('reads sharing a host', () => {
  it('go as many at once as the host allows, the others in the order asked', async () => {
    const shares = hostShares(2, 1);
    const { started, read, end } = reads();
    for (const name of ['a', 'b', 'c', 'd']) void shares.run('h', false, read(name));
    void shares.run('autre', false, read('x'));
    await settle();
    expect(started).toEqual(['a', 'b', 'x']);
    await end('b');
    expect(started).toEqual(['a', 'b', 'x', 'c']);
    await end('a');
    expect(started).toEqual(['a', 'b', 'x', 'c', 'd']);
  });

  it('leave working sites room beside failing ones, which hold only their share', async () => {
    const shares = hostShares(4, 1);
    const { started, read, end } = reads();
    for (const name of ['lent-1', 'lent-2', 'lent-3']) void shares.run('h', true, read(name));
    for (const name of ['sain-1', 'sain-2', 'sain-3', 'sain-4']) {
      void shares.run('h', false, read(name));
    }
    await settle();
    expect(started).toEqual(['lent-1', 'sain-1', 'sain-2', 'sain-3']);
    // A failing site's place goes to the next failing one; a working site's, to whoever is next.
    await end('sain-1');
    expect(started.at(-1)).toBe('sain-4');
    await end('lent-1');
    expect(started.at(-1)).toBe('lent-2');
  });

  it('frees its place when a read fails', async () => {
    const shares = hostShares(1, 1);
    const failed = shares.run('h', true, () => Promise.reject(new Error('panne')));
    await expect(failed).rejects.toThrow('panne');
    expect(await shares.run('h', true, async () => 'lu')).toBe('lu');
  });
});
