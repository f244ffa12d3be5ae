import type { ReactNode } from 'react';
import { T } from '../texts';
import { CheckIcon } from './icons';

/** Feedback of a screen: shown by MessageLine. */
export type PageMessage = { kind: 'ok' | 'error' | 'muted'; text: string } | null;

export function Badge({ kind, children }: { kind?: 'live' | 'ok' | 'admin' | 'muted'; children: ReactNode }) {
  return <span className={kind ? `badge badge-${kind}` : 'badge'}>{children}</span>;
}

export function VerifiedMark() {
  return (
    <span className="verified" title={T.verified}>
      <CheckIcon />
    </span>
  );
}

export function Spinner({ small }: { small?: boolean }) {
  return <span className={small ? 'spinner spinner-small' : 'spinner'} role="status" aria-label={T.waiting} />;
}

export function MessageLine({ msg }: { msg: PageMessage }) {
  if (!msg) return null;
  return (
    <p className={`msg msg-${msg.kind}`} role={msg.kind === 'error' ? 'alert' : 'status'}>
      {msg.text}
    </p>
  );
}

export function Card({ title, actions, children }: { title?: ReactNode; actions?: ReactNode; children?: ReactNode }) {
  return (
    <section className="card">
      {(title || actions) && (
        <div className="card-head">
          {title && <h2>{title}</h2>}
          {actions && <div className="card-actions">{actions}</div>}
        </div>
      )}
      {children}
    </section>
  );
}

export function Steps({ items }: { items: ReactNode[] }) {
  return (
    <ol className="steps">
      {items.map((item, i) => (
        <li key={i}>{item}</li>
      ))}
    </ol>
  );
}
