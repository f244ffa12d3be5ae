import { T } from '../texts';
import { Steps } from '../ui/elements';
import { PORT_MAX_LENGTH, portDigits } from './obsSetup';

type Props = {
  host: string;
  port: string;
  password: string;
  onHost: (text: string) => void;
  onPort: (text: string) => void;
  onPassword: (text: string) => void;
  /** A password is stored for the saved setup. */
  stored: boolean;
  /** The saved setup is the remote one, so the stored password belongs to these fields. */
  storedHere: boolean;
};

/** Address, port and password of OBS on another PC, with where to find them. */
export function RemoteFields({ host, port, password, onHost, onPort, onPassword, stored, storedHere }: Props) {
  return (
    <>
      <div className="form-grid">
        <label className="field">
          {T.obsSetup.hostLabel}
          <input
            type="text"
            placeholder={T.obsSetup.hostPlaceholder}
            spellCheck={false}
            autoComplete="off"
            value={host}
            onChange={(e) => onHost(e.target.value)}
          />
        </label>
        <label className="field field-port">
          {T.obsSetup.portLabel}
          <input
            type="text"
            inputMode="numeric"
            maxLength={PORT_MAX_LENGTH}
            value={port}
            onChange={(e) => onPort(portDigits(e.target.value))}
          />
        </label>
        <label className="field field-wide">
          {T.obsSetup.passwordLabel + (storedHere && stored ? T.obsSetup.passwordStored : '')}
          <input
            type="password"
            autoComplete="off"
            placeholder={stored ? T.obsSetup.passwordPlaceholder : undefined}
            value={password}
            onChange={(e) => onPassword(e.target.value)}
          />
        </label>
      </div>
      <Steps items={[...T.obsSetup.remoteSteps]} />
      <p className="muted small">{T.obsSetup.passwordNote}</p>
    </>
  );
}
