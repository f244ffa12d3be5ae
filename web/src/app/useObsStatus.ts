import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText, isCmdError, pageApi } from '../host/pageApi';
import type { ObsContextValue, ObsRecord } from './context';

const OBS_POLL_INTERVAL_MS = 5000;

function isVisible(): boolean {
  return document.visibilityState === 'visible';
}

/** The OBS record, polled while `active` and the window is visible, and asked again when it shows. */
export function useObsStatus(active: boolean): ObsContextValue {
  const [obs, setObs] = useState<ObsRecord>({ status: null, error: null });
  const polling = useRef(false);

  // A refresh asked for while a call runs is dropped, not queued.
  const refreshObs = useCallback(() => {
    if (polling.current) return;
    polling.current = true;
    pageApi
      .obsStatus()
      .then(
        (status) => setObs({ status, error: null }),
        (rejection) =>
          setObs({
            status: null,
            error: isCmdError(rejection) ? rejection : { code: 'obs', message: errorText(rejection) },
          }),
      )
      .finally(() => {
        polling.current = false;
      });
  }, []);

  useEffect(() => {
    if (!active) return;
    refreshObs();
    const timer = setInterval(() => {
      if (isVisible()) refreshObs();
    }, OBS_POLL_INTERVAL_MS);
    const onVisibility = () => {
      if (isVisible()) refreshObs();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [active, refreshObs]);

  return useMemo(() => ({ obs, refreshObs }), [obs, refreshObs]);
}
