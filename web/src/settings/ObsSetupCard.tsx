import { useState } from 'react';
import { useAppContext, useObs } from '../app/context';
import { useAction } from '../app/useAction';
import { useOnce } from '../app/useOnce';
import { pageApi } from '../host/pageApi';
import type { ObsDetectResult, ObsSetupGetResult } from '../host/types';
import { T } from '../texts';
import { Badge, Card, MessageLine, Spinner, Steps } from '../ui/elements';
import {
  checkedPort, DEFAULT_PORT_TEXT, detectionLine, initialFields, setupBadge, setupInput, type Known, type Mode,
} from './obsSetup';
import { RemoteFields } from './RemoteFields';

const orNull = <V,>(promise: Promise<V>) => promise.catch(() => null);

/** Where OBS runs: this PC with the detected configuration, or another PC with address, port and password. */
export function ObsSetupCard() {
  const { fail } = useAppContext();
  const { obs, refreshObs } = useObs();
  const [savedSetup, setSavedSetup] = useState<Known<ObsSetupGetResult | null>>(undefined);
  const [detected, setDetected] = useState<Known<ObsDetectResult | null>>(undefined);
  const [modeChoice, setModeChoice] = useState<Mode>('dodid');
  const [hostText, setHostText] = useState('');
  const [portText, setPortText] = useState(DEFAULT_PORT_TEXT);
  const [passwordText, setPasswordText] = useState('');
  const setup = useAction(fail);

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
  const reloadAfterFailure = async (rejection: unknown): Promise<never> => {
    setSavedSetup(await orNull(pageApi.obsSetupGet()));
    throw rejection;
  };

  const save = async () => {
    await setup.run(
      async () => {
        const port = checkedPort(portText);
        if (modeChoice === 'remote' && port === null) return { kind: 'error', text: T.obsSetup.badPort };
        const input = setupInput(modeChoice, hostText, port ?? 0, passwordText);
        try {
          const status = await pageApi.obsSetupSave(input).catch(reloadAfterFailure);
          setPasswordText('');
          setSavedSetup(await pageApi.obsSetupGet().catch(reloadAfterFailure));
          return { kind: 'ok', text: T.obsSetup.saved(String(status.obsVersion), String(status.scene)) };
        } finally {
          // The card's steps have the user switch OBS's server on just before saving: find it again.
          setDetected(await orNull(pageApi.obsDetect()));
        }
      },
      { pending: { kind: 'muted', text: T.obsSetup.testing } },
    );
    refreshObs();
  };

  // Clearing runs beside the main flag: the buttons stay as they are while it runs.
  const clear = () =>
    setup.run(
      async () => {
        await pageApi.obsSetupClear();
        setSavedSetup(null);
        setPasswordText('');
        refreshObs();
        return { kind: 'muted', text: T.obsSetup.cleared };
      },
      { key: 'clear' },
    );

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
          <RemoteFields
            host={hostText}
            port={portText}
            password={passwordText}
            onHost={setHostText}
            onPort={setPortText}
            onPassword={setPasswordText}
            stored={storedPassword}
            storedHere={savedSetup?.mode === 'remote'}
          />
      )}

      <div className="actions">
        <button
          type="button"
          className="btn btn-primary"
          disabled={setup.busy || (modeChoice === 'remote' && !hostText.trim())}
          onClick={() => void save()}
        >
          {setup.busy && <Spinner small />}
          {T.obsSetup.save}
        </button>
        {savedSetup && (
          <button type="button" className="btn btn-ghost" disabled={setup.busy} onClick={() => void clear()}>
            {T.obsSetup.clear}
          </button>
        )}
      </div>
      <MessageLine msg={setup.message} />
      {setup.message === null && obs.error && savedSetup && <p className="msg msg-error">{String(obs.error.message)}</p>}
    </Card>
  );
}
