import { useAppContext, useObs } from '../app/context';
import { T } from '../texts';

/** The warning line while OBS is not set up or not reachable, with its way to the settings. */
export function ObsWarning() {
  const { go } = useAppContext();
  const { obs } = useObs();
  if (obs.status || !obs.error) return null;
  return (
    <p className="msg msg-warn">
      {obs.error.code === 'obs-setup' ? T.detail.obsNotSetUp : T.detail.obsNotConnected}
      <button type="button" className="link" onClick={() => go('settings')}>
        {T.detail.obsLink}
      </button>
    </p>
  );
}
