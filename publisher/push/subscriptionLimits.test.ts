import { describe, expect, it } from 'vitest';
import { clientOf, namedService } from './subscriptionLimits';

describe('who a subscription is counted against', () => {
  it.each([
    ['203.0.113.5', '203.0.113.5'],
    ['::ffff:203.0.113.5', '203.0.113.5'],
    ['2001:db8:1:2::1', '2001:db8:1:2::/64'],
    ['2001:0db8:0001:0002:ffff:0:0:9', '2001:db8:1:2::/64'],
    ['2001:db8:1:3::1', '2001:db8:1:3::/64'],
    ['::1', '0:0:0:0::/64'],
  ])('a client at %s counts as %s', (address, client) => {
    expect(clientOf(address)).toBe(client);
  });
});

describe('the push services a sender accepts', () => {
  const names = ['fcm.googleapis.com', '*.push.services.mozilla.com', 'ntfy.mairie.example'];

  it.each([
    ['fcm.googleapis.com', true],
    ['FCM.googleapis.com.', true],
    ['updates.push.services.mozilla.com', true],
    ['push.services.mozilla.com', false],
    ['evilpush.services.mozilla.com', false],
    ['fcm.googleapis.com.evil.example', false],
    ['ntfy.mairie.example', true],
    ['autre.ntfy.mairie.example', false],
  ])('%s: %s', (host, accepted) => {
    expect(namedService(host, names)).toBe(accepted);
  });
});
