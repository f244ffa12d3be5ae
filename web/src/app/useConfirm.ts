import { useMemo, useRef, useState } from 'react';
import type { ConfirmOptions } from './context';

type PendingConfirm = ConfirmOptions & { resolve: (answer: boolean) => void };

/** The one open question of the page: a newer question answers the older one no. */
export function useConfirm() {
  const [pending, setPending] = useState<PendingConfirm | null>(null);
  const pendingRef = useRef<PendingConfirm | null>(null);

  const ops = useMemo(() => {
    const confirm = (options: ConfirmOptions) =>
      new Promise<boolean>((resolve) => {
        pendingRef.current?.resolve(false);
        const request = { ...options, resolve };
        pendingRef.current = request;
        setPending(request);
      });

    const closeConfirm = (answer: boolean) => {
      const request = pendingRef.current;
      if (!request) return;
      pendingRef.current = null;
      setPending(null);
      request.resolve(answer);
    };
    return { confirm, closeConfirm };
  }, []);

  return { pending, ...ops };
}
