import { useAction } from '../app/useAction';
import { errorText, isCmdError, pageApi } from '../host/pageApi';
import type { Me } from '../host/types';
import { T } from '../texts';
import { Logo } from '../ui/Logo';
import { MessageLine, Spinner } from '../ui/elements';

/** The browser sign-in: its failures are shown here and never sent through `fail`. */
export function SignInScreen({ notice, onLoggedIn }: { notice?: string; onLoggedIn: (me: Me) => void }) {
  // The notice of a return to this screen stands until a sign-in starts.
  const signingIn = useAction(errorText, notice !== undefined ? { kind: 'error', text: notice } : null);
  const waiting = signingIn.busy;

  const signIn = () =>
    signingIn.run(
      async () => {
        onLoggedIn(await pageApi.login());
        return undefined;
      },
      {
        pending: null,
        onError: (rejection) =>
          isCmdError(rejection) && rejection.code === 'cancelled' ? null : undefined,
      },
    );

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
        <MessageLine msg={signingIn.message} />
        <p className="small muted">{T.signIn.foot}</p>
      </div>
    </div>
  );
}
