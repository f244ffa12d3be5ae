import { useState } from 'react';
import { errorText, isCmdError, pageApi } from '../host/pageApi';
import type { Me } from '../host/types';
import { T } from '../texts';
import { Logo } from '../ui/Logo';
import { MessageLine, Spinner, type PageMessage } from '../ui/elements';

/** The browser sign-in: its failures are shown here and never sent through `fail`. */
export function SignInScreen({ notice, onLoggedIn }: { notice?: string; onLoggedIn: (me: Me) => void }) {
  const [waiting, setWaiting] = useState(false);
  const [message, setMessage] = useState<PageMessage>(notice !== undefined ? { kind: 'error', text: notice } : null);

  const signIn = async () => {
    setWaiting(true);
    setMessage(null);
    try {
      onLoggedIn(await pageApi.login());
    } catch (rejection) {
      if (!(isCmdError(rejection) && rejection.code === 'cancelled')) {
        setMessage({ kind: 'error', text: errorText(rejection) });
      }
    }
    setWaiting(false);
  };

  return (
    <div className="center-screen">
      <div className="login-card">
        <Logo size={64} />
        <h1>{T.productName}</h1>
        <p className="muted">{T.signIn.intro}</p>
        {waiting ? (
          <div className="login-wait">
            <Spinner />
            <p>{T.signIn.waiting}</p>
            <button type="button" className="btn" onClick={() => void pageApi.cancelWait().catch(() => {})}>
              {T.signIn.cancel}
            </button>
          </div>
        ) : (
          <button type="button" className="btn btn-primary btn-wide btn-big" onClick={() => void signIn()}>
            {T.signIn.button}
          </button>
        )}
        <MessageLine msg={message} />
        <p className="small muted">{T.signIn.foot}</p>
      </div>
    </div>
  );
}
