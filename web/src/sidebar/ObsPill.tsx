import { useAppContext, useObs, type ObsRecord } from '../app/context';
import { T } from '../texts';

type PillView = { dot: 'ok' | 'warn' | 'bad' | 'wait'; first: string; second: string | null };

/** What the pill shows for an OBS record: a status first, then the error's code, else still waiting. */
export function obsPillView(obs: ObsRecord): PillView {
  if (obs.status) {
    const scene = String(obs.status.scene);
    return { dot: 'ok', first: T.obsPill.ok, second: obs.status.studioMode ? T.obsPill.preview(scene) : T.obsPill.scene(scene) };
  }
  if (obs.error) {
    return obs.error.code === 'obs-setup'
      ? { dot: 'warn', first: T.obsPill.setupNeeded, second: T.obsPill.setupHint }
      : { dot: 'bad', first: T.obsPill.bad, second: T.obsPill.badHint };
  }
  return { dot: 'wait', first: T.obsPill.checking, second: null };
}

export function ObsPill() {
  const { go } = useAppContext();
  const { obs } = useObs();
  const view = obsPillView(obs);
  const tip = obs.status === null && obs.error ? String(obs.error.message) : view.first;
  return (
    <button type="button" className="obs-pill" title={tip} onClick={() => go('settings')}>
      <span className={`dot dot-${view.dot}`} />
      <span className="obs-pill-text">
        <strong>{view.first}</strong>
        {view.second !== null && <span className="muted small ellipsis">{view.second}</span>}
      </span>
    </button>
  );
}
