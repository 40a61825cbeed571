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
  it.each([
    { granted: true, answer: undefined, permit: true, asked: [GRANTED] },
    { granted: false, answer: 'granted', permit: true, asked: [GRANTED, REQUEST] },
    { granted: false, answer: 'denied', permit: false, asked: [GRANTED, REQUEST] },
    { granted: false, answer: 'prompt', permit: false, asked: [GRANTED, REQUEST] },
    // Only the boolean true counts as already allowed.
    { granted: 'true', answer: 'default', permit: false, asked: [GRANTED, REQUEST] },
  ])(
    'already granted $granted, answer $answer: $permit',
    async ({ granted, answer, permit, asked }) => {
      const { bridge, calls } = recordingBridge({ [GRANTED]: granted, [REQUEST]: answer });
      await expect(desktopNotifier(bridge).permit()).resolves.toBe(permit);
      expect(calls).toEqual(asked.map((command) => [command, undefined]));
    },
  );

  it('lets a refused command fail the subscription', async () => {
    const { bridge } = recordingBridge({ [GRANTED]: false });
    await expect(desktopNotifier(bridge).permit()).rejects.toThrow('refused');
  });
});

describe('desktop notifier notify', () => {
  it('sends the title, body and tag as the options of one notify command', () => {
    const { bridge, calls } = recordingBridge({ [NOTIFY]: null });
    desktopNotifier(bridge).notify('Urgent : Coupure', 'Épinal : Rue barrée.', 'epinal');
    expect(calls).toEqual([
      [
        NOTIFY,
        { options: { title: 'Urgent : Coupure', body: 'Épinal : Rue barrée.', tag: 'epinal' } },
      ],
    ]);
  });

  it('swallows a refused command and a bridge that throws outright', async () => {
    // A rejection left unhandled would fail this run.
    desktopNotifier(recordingBridge({}).bridge).notify('a', 'b', 'c');
    const throwing: CommandBridge = {
      invoke() {
        throw new Error('bridge gone');
      },
    };
    expect(() => desktopNotifier(throwing).notify('a', 'b', 'c')).not.toThrow();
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
