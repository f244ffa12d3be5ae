import { useEffect, useMemo, useState } from 'react';
import type { Update } from '../host/types';
import type { UpdateOffer } from '../sidebar/Sidebar';
import { checkForUpdate } from './operations';

const UPDATE_RECHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;

/** The update a later check found, offered in the sidebar; the re-check runs whatever the window shows. */
export function useUpdateOffer(install: (update: Update) => void): UpdateOffer | null {
  const [offer, setOffer] = useState<Update | null>(null);

  useEffect(() => {
    const timer = setInterval(() => {
      void checkForUpdate().then((update) => {
        if (update) setOffer(update);
      });
    }, UPDATE_RECHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  return useMemo(() => offer && { version: offer.version, run: () => install(offer) }, [offer, install]);
}
