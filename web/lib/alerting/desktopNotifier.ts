/** The host's notification service as the desktop polling strategy needs it. */
export interface DesktopNotifier {
  /** True when notifications may be shown, asking the host once when it has not yet allowed them. */
  permit(): Promise<boolean>;
  /** Shows one notification; whether it was shown is never reported back. */
  notify(title: string, body: string): void;
}

/** The part of the host's command bridge that the notifier uses. */
export interface CommandBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

export function desktopNotifier(bridge: CommandBridge): DesktopNotifier {
  return {
    async permit() {
      if ((await bridge.invoke('plugin:notification|is_permission_granted')) === true) return true;
      return (await bridge.invoke('plugin:notification|request_permission')) === 'granted';
    },
    notify(title, body) {
      // A notification that fails is lost, not reported: the alert still counts as seen, so
      // neither a rejection nor a bridge that throws outright may reach the poll.
      try {
        bridge.invoke('plugin:notification|notify', { options: { title, body } }).catch(() => {});
      } catch {
        // Same as above.
      }
    },
  };
}
