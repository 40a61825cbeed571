// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TenantManifest } from '@civora/documents';
import { defaultContact, pushingMounts, SubscriptionRoutes, withSenderKey } from './pushSites';
import type { Mount } from './sites';

const KEY = `B${'k'.repeat(86)}`;

function mount(key: string, origin: string | null, email = ''): Mount {
  const manifest = {
    name: key,
    contact: { address: '', phone: '', email },
    push:
      origin === null
        ? null
        : {
            publicKey: `B${'a'.repeat(86)}`,
            subscribeUrl: `${origin}/app/push/abonnement`,
            unsubscribeUrl: `${origin}/app/push/desabonnement`,
          },
  } as TenantManifest;
  return { key, folder: `/sites/${key}`, path: '/', name: key, manifest };
}

describe('the sites the sender pushes for', () => {
  const mounts = [
    mount('nord', 'https://nord.example', 'mairie@nord.example'),
    mount('sans-push', null, 'mairie@sans-push.example'),
    mount('sud', 'https://sud.example'),
    mount('ailleurs', 'https://push.ailleurs.example'),
  ];

  it('are those with a push block, on the served origins when some are given', () => {
    expect(pushingMounts(mounts).map(({ key }) => key)).toEqual(['nord', 'sud', 'ailleurs']);
    const served = new Set(['https://nord.example', 'https://sud.example']);
    expect(pushingMounts(mounts, served).map(({ key }) => key)).toEqual(['nord', 'sud']);
  });

  it('give the push services the first e-mail address among them', () => {
    const pushing = pushingMounts(mounts);
    expect(defaultContact(pushing)).toBe('mailto:mairie@nord.example');
    expect(defaultContact(pushing.slice(1))).toBeNull();
  });

  it('are found by path behind a web server, by host where sites share a path', () => {
    const routes = new SubscriptionRoutes();
    for (const pushing of pushingMounts(mounts.slice(0, 1))) routes.add(pushing);
    expect(routes.forPath('/app/push/abonnement', 'https://127.0.0.1:8090')).toEqual({
      key: 'nord',
      kind: 'subscribe',
    });
    expect(routes.forPath('/app/push/desabonnement', null)).toEqual({
      key: 'nord',
      kind: 'unsubscribe',
    });
    for (const pushing of pushingMounts(mounts)) routes.add(pushing);
    expect(routes.forPath('/app/push/abonnement', 'https://sud.example')?.key).toBe('sud');
    expect(routes.forPath('/app/push/abonnement', 'https://autre.example')).toBeNull();
    expect(routes.at('https://nord.example', '/app/push/abonnement')?.key).toBe('nord');
    expect(routes.at('https://nord.example', '/app/manifest.json')).toBeNull();
  });
});

describe('a served manifest', () => {
  it.each([
    [
      'with a push block names the sender’s key',
      '\uFEFF{"name":"Nord","push":{"public_key":"ancienne","subscribe_url":"https://n.example/a"}}',
      `{\n  "name": "Nord",\n  "push": {\n    "public_key": "${KEY}",\n    "subscribe_url": "https://n.example/a"\n  }\n}\n`,
    ],
    ['already naming it is left as written', `{"push":{"public_key":"${KEY}"}}`, null],
    ['without a push block is left as written', '{"name":"Nord"}', null],
    ['that is not JSON is left as written', '{"name":', null],
  ])('%s', (_case, text, served) => {
    expect(withSenderKey(text, KEY)).toBe(served ?? text);
  });
});
