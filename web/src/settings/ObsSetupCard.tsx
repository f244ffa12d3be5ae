import { useState } from 'react';
import { useAppContext } from '../app/context';
import { useOnce } from '../app/useOnce';
import { pageApi } from '../host/pageApi';
import type { ObsDetectResult, ObsSetupGetResult } from '../host/types';
import { T } from '../texts';
import { Badge, Card, MessageLine, Spinner, Steps, type PageMessage } from '../ui/elements';
import {
  checkedPort, DEFAULT_PORT_TEXT, detectionLine, initialFields, PORT_MAX_LENGTH, portDigits, setupBadge, setupInput,
  type Known, type Mode,
} from './obsSetup';

const orNull = <V,>(promise: Promise<V>) => promise.catch(() => null);

/** Where OBS runs: this PC with the detected configuration, or another PC with address, port and password. */
export function ObsSetupCard() {
  const { obs, refreshObs, fail } = useAppContext();
  const [savedSetup, setSavedSetup] = useState<Known<ObsSetupGetResult | null>>(undefined);
  const [detected, setDetected] = useState<Known<ObsDetectResult | null>>(undefined);
  const [modeChoice, setModeChoice] = useState<Mode>('dodid');
  const [hostText, setHostText] = useState('');
  const [portText, setPortText] = useState(DEFAULT_PORT_TEXT);
  const [passwordText, setPasswordText] = useState('');
  const [saving, setSaving] = useState(false);
  const [setupMessage, setSetupMessage] = useState<PageMessage>(null);

  useOnce(() => {
    void (async () => {
      const [saved, found] = await Promise.all([orNull(pageApi.obsSetupGet()), orNull(pageApi.obsDetect())]);
      setSavedSetup(saved);
      setDetected(found);
      const fields = initialFields(saved, found);
      setModeChoice(fields.mode);
      if (fields.hostText !== undefined) setHostText(fields.hostText);
      if (fields.portText !== undefined) setPortText(fields.portText);
    })();
  });

  // The core stores the setup before it tests the connection, so a failed test changed it too.
  const failed = async (rejection: unknown) => {
    setSavedSetup(await orNull(pageApi.obsSetupGet()));
    setSetupMessage({ kind: 'error', text: fail(rejection) });
  };

  const save = async () => {
    setSaving(true);
    setSetupMessage({ kind: 'muted', text: T.obsSetup.testing });
    const port = checkedPort(portText);
    if (modeChoice === 'remote' && port === null) {
      setSetupMessage({ kind: 'error', text: T.obsSetup.badPort });
    } else {
      try {
        const status = await pageApi.obsSetupSave(setupInput(modeChoice, hostText, port ?? 0, passwordText));
        setPasswordText('');
        try {
          setSavedSetup(await pageApi.obsSetupGet());
          setSetupMessage({ kind: 'ok', text: T.obsSetup.saved(String(status.obsVersion), String(status.scene)) });
        } catch (rejection) {
          await failed(rejection);
        }
      } catch (rejection) {
        await failed(rejection);
      }
    }
    setSaving(false);
    refreshObs();
  };

  const clear = async () => {
    try {
      await pageApi.obsSetupClear();
      setSavedSetup(null);
      setPasswordText('');
      setSetupMessage({ kind: 'muted', text: T.obsSetup.cleared });
      refreshObs();
    } catch (rejection) {
      setSetupMessage({ kind: 'error', text: fail(rejection) });
    }
  };

  const badge = setupBadge(obs, savedSetup);
  const detection = detectionLine(detected);
  const storedPassword = savedSetup?.hasPassword === true;
  const choices: [Mode, string, string][] = [
    ['dodid', T.obsSetup.localTitle, T.obsSetup.localLine],
    ['remote', T.obsSetup.remoteTitle, T.obsSetup.remoteLine],
  ];

  return (
    <Card title={T.obsSetup.title} actions={<Badge kind={badge.kind}>{badge.text}</Badge>}>
      <div className="choice-row" role="radiogroup" aria-label={T.obsSetup.placeLabel}>
        {choices.map(([mode, title, line]) => (
          <label key={mode} className={modeChoice === mode ? 'choice active' : 'choice'}>
            <input type="radio" name="obs-mode" checked={modeChoice === mode} onChange={() => setModeChoice(mode)} />
            <strong>{title}</strong>
            <span className="muted small">{line}</span>
          </label>
        ))}
      </div>

      {modeChoice === 'dodid' ? (
        <>
          <p className={detection.ok ? 'msg msg-ok' : 'msg msg-muted'}>{detection.text}</p>
          {detected && !detected.enabled && <Steps items={[...T.obsSetup.localSteps]} />}
        </>
      ) : (
        <>
          <div className="form-grid">
            <label className="field">
              {T.obsSetup.hostLabel}
              <input
                type="text"
                placeholder={T.obsSetup.hostPlaceholder}
                spellCheck={false}
                autoComplete="off"
                value={hostText}
                onChange={(e) => setHostText(e.target.value)}
              />
            </label>
            <label className="field field-port">
              {T.obsSetup.portLabel}
              <input
                type="text"
                inputMode="numeric"
                maxLength={PORT_MAX_LENGTH}
                value={portText}
                onChange={(e) => setPortText(portDigits(e.target.value))}
              />
            </label>
            <label className="field field-wide">
              {T.obsSetup.passwordLabel + (savedSetup?.mode === 'remote' && storedPassword ? T.obsSetup.passwordStored : '')}
              <input
                type="password"
                autoComplete="off"
                placeholder={storedPassword ? T.obsSetup.passwordPlaceholder : undefined}
                value={passwordText}
                onChange={(e) => setPasswordText(e.target.value)}
              />
            </label>
          </div>
          <Steps items={[...T.obsSetup.remoteSteps]} />
          <p className="muted small">{T.obsSetup.passwordNote}</p>
        </>
      )}

      <div className="actions">
        <button
          type="button"
          className="btn btn-primary"
          disabled={saving || (modeChoice === 'remote' && !hostText.trim())}
          onClick={() => void save()}
        >
          {saving && <Spinner small />}
          {T.obsSetup.save}
        </button>
        {savedSetup && (
          <button type="button" className="btn btn-ghost" disabled={saving} onClick={() => void clear()}>
            {T.obsSetup.clear}
          </button>
        )}
      </div>
      <MessageLine msg={setupMessage} />
      {setupMessage === null && obs.error && savedSetup && <p className="msg msg-error">{String(obs.error.message)}</p>}
    </Card>
  );
}
