import { describe, expect, it } from 'vitest';
import { onDemand } from './onDemand';

describe('onDemand', () => {
  it('fetches the module once, however often and however soon it is asked for', async () => {
    let fetches = 0;
    const screens = { name: 'screens' };
    const load = onDemand(async () => {
      fetches += 1;
      return screens;
    });
    const asks = [load(), load()];
    expect(await Promise.all(asks)).toEqual([screens, screens]);
    expect(await load()).toBe(screens);
    expect(fetches).toBe(1);
  });

  it('tells the asker of a failed fetch, and fetches again at the next ask', async () => {
    const outcomes = [new TypeError('Failed to fetch dynamically imported module'), 'screens'];
    let fetches = 0;
    const load = onDemand(async () => {
      const outcome = outcomes[fetches++];
      if (outcome instanceof Error) throw outcome;
      return outcome;
    });
    await expect(load()).rejects.toThrow('Failed to fetch dynamically imported module');
    expect(await load()).toBe('screens');
    expect(await load()).toBe('screens');
    expect(fetches).toBe(2);
  });
});
