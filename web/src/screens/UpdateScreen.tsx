import { updatePercent } from '../format';
import { T } from '../texts';
import { Logo } from '../ui/Logo';

type Props = { version: string; done: number; total: number | null; error: string | null; onSkip: () => void };

export function UpdateScreen({ version, done, total, error, onSkip }: Props) {
  const percent = updatePercent(done, total);
  return (
    <div className="center-screen">
      <div className="login-card">
        <Logo size={56} />
        <h1>{T.update.heading(version)}</h1>
        {error !== null ? (
          <>
            <p className="msg msg-error">{T.update.failed(error)}</p>
            <button type="button" className="btn btn-primary btn-wide" onClick={onSkip}>
              {T.update.skip}
            </button>
          </>
        ) : (
          <>
            <p className="muted">{T.update.downloading}</p>
            <div
              className="progress"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent ?? undefined}
            >
              {percent !== null ? (
                <div className="progress-bar" style={{ width: `${percent}%` }} />
              ) : (
                <div className="progress-bar progress-indeterminate" />
              )}
            </div>
            <p className="small muted">{percent !== null ? T.update.percent(percent) : T.update.noPercent}</p>
          </>
        )}
      </div>
    </div>
  );
}
