// The one check that needs more than the documents: whether a manifest names the key of the
// alert sender that pushes for it. Browsers subscribe with the manifest's key, and a push service
// refuses every push signed with another.
import type { TenantManifest } from '@civora/documents';
import type { Finding } from './findings';

export function senderKeyFindings(
  manifest: TenantManifest | null,
  senderKey: string | null,
  document: string,
): Finding[] {
  if (senderKey === null || !manifest?.push || manifest.push.publicKey === senderKey) return [];
  return [
    {
      document,
      path: '$.push.public_key',
      severity: 'warning',
      message:
        'clé différente de celle de l’expéditeur d’alertes (civora-publish push key) : les ' +
        'navigateurs abonnés avec cette clé refuseront ses notifications.',
    },
  ];
}
