import { useCallback, useState } from 'react';
import type { PageMessage } from '../ui/elements';

const MAIN = '';

type ActionOptions = {
  /** Shown while the action runs; without it the earlier message stays until the action ends. */
  pending?: PageMessage;
  /** What a rejection shows; undefined (or no handler) shows the failure rule's text in the error style. */
  onError?: (rejection: unknown) => PageMessage | undefined;
  /** Runs under its own busy flag (a row's channel id, a side action) instead of the main one. */
  key?: string;
};

/**
 * One card's way to run a command: a busy flag while it runs, and a message from its answer or its
 * rejection. An action answers the message to show, or undefined to leave the message as it is.
 */
export function useAction(failText: (rejection: unknown) => string, initialMessage: PageMessage = null) {
  const [running, setRunning] = useState<ReadonlySet<string>>(() => new Set());
  const [message, setMessage] = useState<PageMessage>(initialMessage);

  const run = useCallback(
    async (action: () => Promise<PageMessage | undefined>, options: ActionOptions = {}) => {
      const key = options.key ?? MAIN;
      setRunning((keys) => new Set(keys).add(key));
      if (options.pending !== undefined) setMessage(options.pending);
      try {
        const done = await action();
        if (done !== undefined) setMessage(done);
      } catch (rejection) {
        const shown = options.onError?.(rejection);
        setMessage(shown !== undefined ? shown : { kind: 'error', text: failText(rejection) });
      } finally {
        setRunning((keys) => {
          const left = new Set(keys);
          left.delete(key);
          return left;
        });
      }
    },
    [failText],
  );

  return {
    /** The main action runs. */
    busy: running.has(MAIN),
    isBusy: (key: string) => running.has(key),
    message,
    setMessage,
    run,
  };
}
