// The receiving side of Web Push message encryption (aes128gcm), written from the RFCs with
// node:crypto alone, so that the tests check the sender's library against an independent reading
// rather than against itself.
import { createDecipheriv, createECDH, createHmac, randomBytes, type ECDH } from 'node:crypto';

/** What a browser keeps for one subscription: its key pair and its authentication secret. */
export interface ReceiverKeys {
  ecdh: ECDH;
  /** The public key, 65 bytes, uncompressed. */
  publicKey: Buffer;
  authSecret: Buffer;
}

export function makeReceiverKeys(): ReceiverKeys {
  const ecdh = createECDH('prime256v1');
  return { ecdh, publicKey: ecdh.generateKeys(), authSecret: randomBytes(16) };
}

function hmac(key: Buffer, ...parts: Buffer[]): Buffer {
  const mac = createHmac('sha256', key);
  for (const part of parts) mac.update(part);
  return mac.digest();
}

const ONE = Buffer.from([1]);
const ZERO = Buffer.from([0]);

/**
 * The plaintext of an aes128gcm message body sent to these keys. Throws on anything a browser
 * would reject: a wrong key, a bad tag, more than one record, a missing padding delimiter.
 */
export function decryptMessage(body: Buffer, keys: ReceiverKeys): Buffer {
  // Header: salt (16), record size (4), key id length (1), key id = the sender's public key.
  if (body.length < 21) throw new Error('message shorter than its header');
  const salt = body.subarray(0, 16);
  const recordSize = body.readUInt32BE(16);
  const idLength = body.readUInt8(20);
  if (idLength !== 65) throw new Error(`key id of ${idLength} bytes, not a P-256 key`);
  const senderKey = body.subarray(21, 21 + idLength);
  const record = body.subarray(21 + idLength);
  if (record.length > recordSize) throw new Error('more than one record');
  if (record.length < 17) throw new Error('record shorter than its tag');

  const sharedSecret = keys.ecdh.computeSecret(senderKey);
  // The input keying material binds the secret to both keys and the authentication secret.
  const keyInfo = Buffer.concat([Buffer.from('WebPush: info'), ZERO, keys.publicKey, senderKey]);
  const ikm = hmac(hmac(keys.authSecret, sharedSecret), keyInfo, ONE);
  const prk = hmac(salt, ikm);
  const contentKey = hmac(prk, Buffer.from('Content-Encoding: aes128gcm'), ZERO, ONE).subarray(
    0,
    16,
  );
  const nonce = hmac(prk, Buffer.from('Content-Encoding: nonce'), ZERO, ONE).subarray(0, 12);

  const decipher = createDecipheriv('aes-128-gcm', contentKey, nonce);
  decipher.setAuthTag(record.subarray(record.length - 16));
  const padded = Buffer.concat([
    decipher.update(record.subarray(0, record.length - 16)),
    decipher.final(),
  ]);
  // The last record ends with the delimiter 2, then any number of zeros.
  let end = padded.length - 1;
  while (end >= 0 && padded[end] === 0) end -= 1;
  if (end < 0 || padded[end] !== 2) throw new Error('no final-record delimiter');
  return padded.subarray(0, end);
}
