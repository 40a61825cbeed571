// @vitest-environment node
import webPush from 'web-push';
import { describe, expect, it } from 'vitest';
import { decryptMessage, makeReceiverKeys } from '../../testing/push/messageEncryption';
import type { Alert } from '@civora/documents';
import { pushPayload, pushTtl, pushUrgency } from './payload';

const SITE = { siteUrl: 'https://mairie.example/', icon: 'https://mairie.example/logo.png' };
const NOW = Date.UTC(2026, 5, 1, 8);

function alert(fields: Partial<Alert> = {}): Alert {
  return {
    id: 7,
    title: 'Coupure d’eau',
    text: 'Rue des Tanneurs.',
    level: 'urgent',
    start: '2026-06-01T08:00Z',
    end: null,
    ...fields,
  };
}

/** The body a push service receives for this payload: what must stay within 4,096 bytes. */
function encrypted(payload: string) {
  const keys = makeReceiverKeys();
  const { body } = webPush.generateRequestDetails(
    {
      endpoint: 'https://push.example.net/x',
      keys: {
        p256dh: keys.publicKey.toString('base64url'),
        auth: keys.authSecret.toString('base64url'),
      },
    },
    payload,
  );
  return { body: body, keys };
}

describe('the push payload', () => {
  it('titles the notification as the desktop does, per level, and names the site and its icon', () => {
    expect(JSON.parse(pushPayload(alert(), SITE))).toEqual({
      title: 'Urgent : Coupure d’eau',
      body: 'Rue des Tanneurs.',
      url: 'https://mairie.example/',
      tag: 'https://mairie.example/ 7 2026-06-01T08:00Z',
      icon: 'https://mairie.example/logo.png',
    });
    expect(JSON.parse(pushPayload(alert({ level: 'important' }), SITE)).title).toBe(
      'Important : Coupure d’eau',
    );
    const information = JSON.parse(
      pushPayload(alert({ level: 'information' }), { ...SITE, icon: null }),
    );
    expect(information.title).toBe('Coupure d’eau');
    expect(information).not.toHaveProperty('icon');
  });

  it.each([
    ['a long text', alert({ text: 'é'.repeat(5000) }), 'body', 'text'],
    ['a text of escapes and emoji', alert({ text: '"\n🌊'.repeat(2000) }), 'body', 'text'],
    ['a long title', alert({ title: 'T'.repeat(6000), text: 'x'.repeat(100) }), 'title', 'title'],
  ] as const)(
    'cuts %s to fit one encrypted record of at most 4,096 bytes',
    (_case, long, field, source) => {
      const { body, keys } = encrypted(pushPayload(long, SITE));
      expect(body.length).toBeLessThanOrEqual(4096);
      expect(body.length).toBeGreaterThan(4000);
      const read = JSON.parse(decryptMessage(body, keys).toString('utf8')) as Record<
        string,
        string
      >;
      // Whole characters, then an ellipsis.
      expect(read[field]).toMatch(/…$/);
      const kept = read[field]!.slice(0, -1).replace(/^Urgent : /, '');
      expect(long[source].startsWith(kept)).toBe(true);
    },
  );

  it('leaves a text that fits whole', () => {
    const text = 'a'.repeat(3000);
    expect(JSON.parse(pushPayload(alert({ text }), SITE)).body).toBe(text);
  });
});

describe('how the push travels', () => {
  it('keeps it until the alert ends, between a minute and four weeks', () => {
    expect(pushTtl(alert({ end: '2026-06-01T10:00Z' }), NOW)).toBe(7200);
    expect(pushTtl(alert({ end: '2026-06-01T08:00:30Z' }), NOW)).toBe(60);
    expect(pushTtl(alert({ end: '2026-05-01T08:00Z' }), NOW)).toBe(60);
    expect(pushTtl(alert({ end: '2027-06-01T08:00Z' }), NOW)).toBe(2_419_200);
    expect(pushTtl(alert({ end: null }), NOW)).toBe(2_419_200);
  });

  it('wakes a device at once for an urgent alert only', () => {
    expect([pushUrgency('urgent'), pushUrgency('important'), pushUrgency('information')]).toEqual([
      'high',
      'normal',
      'low',
    ]);
  });
});
