import { describe, expect, it } from 'vitest';
import { desktopNotifier, NOTIFICATION_OPENED_EVENT, type CommandBridge } from './desktopNotifier';

/** A bridge that records each command and answers from a table; a missing answer rejects. */
function recordingBridge(answers: Record<string, unknown>) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const bridge: CommandBridge = {
    invoke(command, args) {
      calls.push([command, args]);
      return command in answers
        ? Promise.resolve(answers[command])
        : Promise.reject(new Error('refused'));
    },
  };
  return { bridge, calls };
}

const GRANTED = 'plugin:notification|is_permission_granted';
const REQUEST = 'plugin:notification|request_permission';
const NOTIFY = 'plugin:notification|notify';

describe('desktop notifier permission', () => {
  const WINDOWS =
    "Windows refuse les notifications de l'application : autorisez-les dans Paramètres, Système, Notifications, puis réessayez.";
  const DESKTOP =
    "Le bureau refuse les notifications de l'application : autorisez-les dans les paramètres de notification de votre bureau, puis réessayez.";
  const NO_SERVICE =
    'Aucun service de notification ne fonctionne sur ce bureau : démarrez ou installez celui de votre environnement de bureau, puis réessayez.';
  const LINUX =
    'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';
  const WINDOWS_VIEW =
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0';

  it.each([
    { granted: true, answer: undefined, refusal: null, asked: [GRANTED] },
    { granted: false, answer: 'granted', refusal: null, asked: [GRANTED, REQUEST] },
    { granted: false, answer: 'denied', refusal: DESKTOP, asked: [GRANTED, REQUEST] },
    { granted: false, answer: 'prompt', refusal: DESKTOP, asked: [GRANTED, REQUEST] },
    // The host has no notification service to show them with: no setting would help.
    { granted: false, answer: 'unavailable', refusal: NO_SERVICE, asked: [GRANTED, REQUEST] },
    // Only the boolean true counts as already allowed.
    { granted: 'true', answer: 'default', refusal: DESKTOP, asked: [GRANTED, REQUEST] },
  ])(
    'already granted $granted, answer $answer: $refusal',
    async ({ granted, answer, refusal, asked }) => {
      const { bridge, calls } = recordingBridge({ [GRANTED]: granted, [REQUEST]: answer });
      await expect(desktopNotifier(bridge, new EventTarget(), LINUX).refusal()).resolves.toBe(
        refusal,
      );
      expect(calls).toEqual(asked.map((command) => [command, undefined]));
    },
  );

  it('lets a refused command fail the subscription', async () => {
    const { bridge } = recordingBridge({ [GRANTED]: false });
    await expect(desktopNotifier(bridge).refusal()).rejects.toThrow('refused');
  });

  it.each([
    ['the Windows web view', WINDOWS_VIEW, 'denied', WINDOWS],
    ['WebKitGTK on a Linux desktop', LINUX, 'denied', DESKTOP],
    ['an unknown host', '', 'denied', DESKTOP],
    ['any host without a notification service', WINDOWS_VIEW, 'unavailable', NO_SERVICE],
  ])('tells what to do on %s when not allowed', async (_, userAgent, answer, message) => {
    const { bridge } = recordingBridge({ [GRANTED]: false, [REQUEST]: answer });
    await expect(desktopNotifier(bridge, new EventTarget(), userAgent).refusal()).resolves.toBe(
      message,
    );
  });
});

describe('desktop notifier notify', () => {
  it("sends the title, body, tag and the alert's level as the options of one notify command", () => {
    const { bridge, calls } = recordingBridge({ [NOTIFY]: null });
    const notifier = desktopNotifier(bridge);
    notifier.notify('Urgent : Coupure', 'Épinal : Rue barrée.', 'epinal', 'urgent');
    notifier.notify('Travaux', 'Golbey : Rue fermée.', 'golbey', 'information');
    expect(calls).toEqual([
      [
        NOTIFY,
        {
          options: {
            title: 'Urgent : Coupure',
            body: 'Épinal : Rue barrée.',
            tag: 'epinal',
            level: 'urgent',
          },
        },
      ],
      [
        NOTIFY,
        {
          options: {
            title: 'Travaux',
            body: 'Golbey : Rue fermée.',
            tag: 'golbey',
            level: 'information',
          },
        },
      ],
    ]);
  });

  it('swallows a refused command and a bridge that throws outright', async () => {
    // A rejection left unhandled would fail this run.
    desktopNotifier(recordingBridge({}).bridge).notify('a', 'b', 'c', 'urgent');
    const throwing: CommandBridge = {
      invoke() {
        throw new Error('bridge gone');
      },
    };
    expect(() => desktopNotifier(throwing).notify('a', 'b', 'c', 'urgent')).not.toThrow();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
});

describe('desktop notifier openings', () => {
  it("hands each opened notification's tag to the listener, and nothing else", () => {
    const events = new EventTarget();
    const notifier = desktopNotifier(recordingBridge({}).bridge, events);
    const opened: string[] = [];
    notifier.onopen((tag) => opened.push(tag));
    events.dispatchEvent(new CustomEvent(NOTIFICATION_OPENED_EVENT, { detail: 'epinal' }));
    events.dispatchEvent(new CustomEvent(NOTIFICATION_OPENED_EVENT, { detail: 12 }));
    events.dispatchEvent(new CustomEvent(NOTIFICATION_OPENED_EVENT));
    events.dispatchEvent(new CustomEvent('civora:other', { detail: 'nancy' }));
    events.dispatchEvent(new CustomEvent(NOTIFICATION_OPENED_EVENT, { detail: 'nancy' }));
    expect(opened).toEqual(['epinal', 'nancy']);
  });
});
