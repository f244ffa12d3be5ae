import { useEffect, useRef } from 'react';

/**
 * Runs `effect` once per component instance, after its first render. React's development mode runs
 * mount effects twice; the ref survives that, so a command is never called twice for one mount.
 */
export function useOnce(effect: () => void): void {
  const done = useRef(false);
  useEffect(() => {
    if (done.current) return;
    done.current = true;
    effect();
    // The first effect is the one that counts; later values of `effect` are never used.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
