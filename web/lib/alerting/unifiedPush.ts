// In the Android build alerts travel as Web Push messages through UnifiedPush: a distributor
// application on the phone holds the connection to a push server, and the native plug-in
// registers one instance per authority, shows the notifications and says which one was opened.
// The page never sees a message: it keeps each authority told of its instance's endpoint.
import { registerPlugin, type PluginListenerHandle } from '@capacitor/core';
import { isPlainObject, type Collectivite, type TenantManifest } from '@civora/documents';
import { readObject, removeMember, writeMember, type LocalStore } from '../store';
import {
  AlertingError,
  NO_PUSH_MESSAGE,
  NOT_TAKEN_MESSAGE,
  postJson,
  pushRecord,
  subscriptionBody,
  type AlertingStrategy,
  type PushRecord,
  type PushRegistration,
} from './contract';

export const PUSH_KEY = 'civora.push';
export const NOTIFICATIONS_REFUSED_MESSAGE =
  "Les notifications de l'application sont refusées : autorisez-les dans les réglages du téléphone, puis réessayez.";
export const NO_DISTRIBUTOR_MESSAGE =
  "Pour recevoir les alertes sans les services de Google, ce téléphone a besoin d'une application de distribution des notifications (UnifiedPush), comme ntfy. Installez-la, puis réessayez.";
export const DISTRIBUTORS_HELP = {
  text: 'Choisir une application de distribution',
  url: 'https://unifiedpush.org/users/distributors/',
};
export const DISTRIBUTOR_SILENT_MESSAGE =
  "L'application de distribution des notifications n'a pas répondu. Réessayez.";

/** One subscribed authority as stored under `civora.push`, keyed by its slug. */
export type UnifiedPushRecord = PushRecord;

/** A notification the user opened: the instance (an authority's slug) and the page to show. */
export interface OpenedNotification {
  instance?: string;
  url?: string;
}

export interface EndpointEvent extends PushRegistration {
  instance: string;
}

/** The native plug-in `UnifiedPush` as the page uses it; a failure carries a `code`. */
export interface UnifiedPushPlugin {
  permit(): Promise<{ granted: boolean }>;
  register(options: { instance: string; vapid: string; name: string }): Promise<PushRegistration>;
  unregister(options: { instance: string }): Promise<void>;
  registrations(): Promise<{ instances: Record<string, PushRegistration> }>;
  opened(): Promise<OpenedNotification>;
  addListener(
    eventName: 'endpoint',
    listener: (event: EndpointEvent) => void,
  ): Promise<PluginListenerHandle>;
  addListener(
    eventName: 'opened',
    listener: (event: OpenedNotification) => void,
  ): Promise<PluginListenerHandle>;
}

let plugin: UnifiedPushPlugin | null = null;

/** The plug-in, reached through the native bridge; Capacitor registers a name once per page. */
export function unifiedPushPlugin(): UnifiedPushPlugin {
  // The registered object answers every property, `then` included: it must never be awaited
  // or returned from an asynchronous function.
  plugin ??= registerPlugin<UnifiedPushPlugin>('UnifiedPush');
  return plugin;
}

/** What the plug-in reports as a registration, when it is one. */
function pushRegistration(value: unknown): PushRegistration | null {
  if (!isPlainObject(value)) return null;
  const { endpoint, p256dh, auth } = value;
  if (typeof endpoint !== 'string' || endpoint === '') return null;
  if (typeof p256dh !== 'string' || typeof auth !== 'string') return null;
  return { endpoint, p256dh, auth };
}

function isNoDistributor(error: unknown): boolean {
  return isPlainObject(error) && error.code === 'NO_DISTRIBUTOR';
}

function isGiven(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** Runs a plug-in call whose outcome is nobody's concern, whether it throws or rejects. */
function ignoreFailure(call: () => Promise<unknown>): Promise<void> {
  try {
    return call().then(
      () => {},
      () => {},
    );
  } catch {
    return Promise.resolve();
  }
}

export class UnifiedPushStrategy implements AlertingStrategy {
  readonly hint = null;

  constructor(
    private readonly plugin: UnifiedPushPlugin,
    private readonly fetchFn: typeof fetch,
    private readonly store: LocalStore | null,
  ) {}

  offers(manifest: TenantManifest): boolean {
    return manifest.push !== null;
  }

  async start(tenant: Collectivite, manifest: TenantManifest): Promise<void> {
    const push = manifest.push;
    if (!push) throw new AlertingError(NO_PUSH_MESSAGE);
    // A failure here (no plug-in at all) is not the user's to read: the caller's catch-all applies.
    const permission: unknown = await this.plugin.permit();
    if (!isPlainObject(permission) || permission.granted !== true)
      throw new AlertingError(NOTIFICATIONS_REFUSED_MESSAGE);

    const { slug } = tenant;
    let registration: PushRegistration | null;
    try {
      registration = pushRegistration(
        await this.plugin.register({ instance: slug, vapid: push.publicKey, name: manifest.name }),
      );
    } catch (error) {
      if (isNoDistributor(error))
        throw new AlertingError(NO_DISTRIBUTOR_MESSAGE, DISTRIBUTORS_HELP);
      throw new AlertingError(DISTRIBUTOR_SILENT_MESSAGE);
    }
    if (!registration) throw new AlertingError(DISTRIBUTOR_SILENT_MESSAGE);

    if (!(await postJson(this.fetchFn, push.subscribeUrl, subscriptionBody(registration)))) {
      await ignoreFailure(() => this.plugin.unregister({ instance: slug }));
      throw new AlertingError(NOT_TAKEN_MESSAGE);
    }
    const record: UnifiedPushRecord = {
      subscribeUrl: push.subscribeUrl,
      unsubscribeUrl: push.unsubscribeUrl,
      endpoint: registration.endpoint,
    };
    writeMember(this.store, PUSH_KEY, slug, record);
  }

  async stop(slug: string): Promise<void> {
    await ignoreFailure(() => this.plugin.unregister({ instance: slug }));
    // Taken only now: the distributor may have handed the instance a new endpoint meanwhile,
    // and that one is what the authority must forget.
    const member = pushRecord(removeMember(this.store, PUSH_KEY, slug));
    if (member) await postJson(this.fetchFn, member.unsubscribeUrl, { endpoint: member.endpoint });
  }

  resume(onOpen: (slug: string, url: string) => void): void {
    const open = (answer: unknown) => {
      if (!isPlainObject(answer)) return;
      const { instance, url } = answer;
      if (isGiven(instance) && isGiven(url)) onOpen(instance, url);
    };
    void ignoreFailure(async () => {
      const answer: unknown = await this.plugin.registrations();
      const instances = isPlainObject(answer) ? answer.instances : null;
      if (!isPlainObject(instances)) return;
      for (const [slug, value] of Object.entries(instances)) {
        const registration = pushRegistration(value);
        if (registration) this.syncEndpoint(slug, registration);
      }
    });
    void ignoreFailure(() =>
      this.plugin.addListener('endpoint', (event: unknown) => {
        const registration = pushRegistration(event);
        if (registration && isPlainObject(event) && isGiven(event.instance))
          this.syncEndpoint(event.instance, registration);
      }),
    );
    void ignoreFailure(() => this.plugin.addListener('opened', open));
    void ignoreFailure(async () => open(await this.plugin.opened()));
  }

  /** Tells the authority of an instance the endpoint it now has; neither request is awaited. */
  syncEndpoint(slug: string, registration: PushRegistration): void {
    const members = readObject(this.store, PUSH_KEY);
    if (!Object.hasOwn(members, slug)) return;
    const member = pushRecord(members[slug]);
    if (!member) return;
    if (member.endpoint !== registration.endpoint) {
      void postJson(this.fetchFn, member.unsubscribeUrl, { endpoint: member.endpoint });
      writeMember(this.store, PUSH_KEY, slug, { ...member, endpoint: registration.endpoint });
    }
    void postJson(this.fetchFn, member.subscribeUrl, subscriptionBody(registration));
  }
}
