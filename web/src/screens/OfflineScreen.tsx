import { T } from '../texts';

export function OfflineScreen({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <div className="center-screen">
      <div className="login-card">
        <h1>{T.offline.heading}</h1>
        <p className="muted">{message}</p>
        <button type="button" className="btn btn-primary btn-wide" onClick={onRetry}>
          {T.offline.retry}
        </button>
      </div>
    </div>
  );
}
