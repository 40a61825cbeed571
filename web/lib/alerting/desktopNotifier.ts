/**
 * The event that the desktop host dispatches on the page's window when the user opens one of its
 * notifications; its detail is the tag that the notification was shown with.
 */
export const NOTIFICATION_OPENED_EVENT = 'civora:notification-opened';

/** The host's notification service as the desktop polling strategy needs it. */
export interface DesktopNotifier {
  /** True when notifications may be shown, asking the host once when it has not yet allowed them. */
  permit(): Promise<boolean>;
  /** Shows one notification; whether it was shown is never reported back. */
  notify(title: string, body: string, tag: string): void;
  /** Calls `listener` with the tag of every notification that the user opens from now on. */
  onopen(listener: (tag: string) => void): void;
}

/** The part of the host's command bridge that the notifier uses. */
export interface CommandBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

export function desktopNotifier(
  bridge: CommandBridge,
  events: EventTarget = window,
): DesktopNotifier {
  return {
    async permit() {
      if ((await bridge.invoke('plugin:notification|is_permission_granted')) === true) return true;
      return (await bridge.invoke('plugin:notification|request_permission')) === 'granted';
    },
    notify(title, body, tag) {
      // A notification that fails is lost, not reported: the alert still counts as seen, so
      // neither a rejection nor a bridge that throws outright may reach the poll.
      try {
        bridge
          .invoke('plugin:notification|notify', { options: { title, body, tag } })
          .catch(() => {});
      } catch {
        // Same as above.
      }
    },
    onopen(listener) {
      events.addEventListener(NOTIFICATION_OPENED_EVENT, (event) => {
        const tag = (event as CustomEvent<unknown>).detail;
        if (typeof tag === 'string') listener(tag);
      });
    },
  };
}
