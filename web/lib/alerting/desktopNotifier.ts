import type { AlertLevel } from '@civora/documents';

/**
 * The event that the desktop host dispatches on the page's window when the user opens one of its
 * notifications; its detail is the tag that the notification was shown with.
 */
export const NOTIFICATION_OPENED_EVENT = 'civora:notification-opened';

/** The host's notification service as the desktop polling strategy needs it. */
export interface DesktopNotifier {
  /**
   * Null when notifications may be shown, asking the host once when it has not yet allowed them;
   * otherwise the sentence the user reads: why not, and what to do about it.
   */
  refusal(): Promise<string | null>;
  /**
   * Shows one notification; whether it was shown is never reported back. The alert's level tells
   * the desktop how insistent to be: an urgent one stays until the user acts.
   */
  notify(title: string, body: string, tag: string, level: AlertLevel): void;
  /** Calls `listener` with the tag of every notification that the user opens from now on. */
  onopen(listener: (tag: string) => void): void;
}

/** The part of the host's command bridge that the notifier uses. */
export interface CommandBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

const WINDOWS_REFUSAL =
  "Windows refuse les notifications de l'application : autorisez-les dans Paramètres, Système, Notifications, puis réessayez.";
const DESKTOP_REFUSAL =
  "Le bureau refuse les notifications de l'application : autorisez-les dans les paramètres de notification de votre bureau, puis réessayez.";
// No setting would help there: the desktop has nothing to show notifications with.
const NO_SERVICE =
  'Aucun service de notification ne fonctionne sur ce bureau : démarrez ou installez celui de votre environnement de bureau, puis réessayez.';

/**
 * The refusal names the settings of the system the host runs on. The web view's user agent says
 * which: the Windows web view names Windows; any other host is a Linux desktop, whose settings
 * differ from one desktop to the next.
 */
function permissionRefusedMessage(userAgent: string): string {
  return /\bWindows\b/.test(userAgent) ? WINDOWS_REFUSAL : DESKTOP_REFUSAL;
}

export function desktopNotifier(
  bridge: CommandBridge,
  events: EventTarget = window,
  userAgent: string = navigator.userAgent,
): DesktopNotifier {
  return {
    async refusal() {
      if ((await bridge.invoke('plugin:notification|is_permission_granted')) === true) return null;
      const answer = await bridge.invoke('plugin:notification|request_permission');
      if (answer === 'granted') return null;
      return answer === 'unavailable' ? NO_SERVICE : permissionRefusedMessage(userAgent);
    },
    notify(title, body, tag, level) {
      // A notification that fails is lost, not reported: the alert still counts as seen, so
      // neither a rejection nor a bridge that throws outright may reach the poll.
      try {
        bridge
          .invoke('plugin:notification|notify', { options: { title, body, tag, level } })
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
