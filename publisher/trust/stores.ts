// The certificate stores that the user's browsers read on Linux: NSS databases (cert9.db), the
// one Chromium keeps in ~/.pki/nssdb and one in each Firefox profile, wherever the browser was
// installed from (Debian package, snap or flatpak).
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { hasDatabase } from './nss';

export interface CertificateStore {
  /** What the user reads: the browser, and the profile for Firefox. */
  label: string;
  /** The folder holding cert9.db. */
  folder: string;
  /** Made when missing (Chromium's own, as Chromium does at its first start). */
  create: boolean;
}

const CHROMIUM = [
  // Debian's package (and Google Chrome): the only one made when missing.
  '.pki/nssdb',
  'snap/chromium/current/.pki/nssdb',
  '.var/app/org.chromium.Chromium/.pki/nssdb',
];

const FIREFOX = [
  '.mozilla/firefox',
  'snap/firefox/common/.mozilla/firefox',
  '.var/app/org.mozilla.firefox/.mozilla/firefox',
];

function firefoxProfiles(folder: string): string[] {
  try {
    return readdirSync(folder, { withFileTypes: true })
      .filter((entry) => entry.isDirectory() && hasDatabase(join(folder, entry.name)))
      .map((entry) => entry.name)
      .sort();
  } catch {
    return [];
  }
}

/** The stores found under `home`, Chromium's first; Chromium's own is always listed. */
export function findStores(home: string): CertificateStore[] {
  const stores: CertificateStore[] = CHROMIUM.map((path, index) => ({
    label: 'Chromium',
    folder: join(home, path),
    create: index === 0,
  })).filter((store) => store.create || hasDatabase(store.folder));
  for (const path of FIREFOX) {
    for (const profile of firefoxProfiles(join(home, path))) {
      stores.push({
        label: `Firefox (profil ${profile})`,
        folder: join(home, path, profile),
        create: false,
      });
    }
  }
  return stores;
}
