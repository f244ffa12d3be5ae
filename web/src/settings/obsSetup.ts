// The OBS connection card's rules that do not depend on the screen.
import type { ObsRecord } from '../app/context';
import type { ObsDetectResult, ObsSetupGetResult, ObsSetupInput } from '../host/types';
import { T } from '../texts';

export type Mode = 'dodid' | 'remote';
/** `undefined` while the first read has not answered. */
export type Known<V> = V | undefined;

export const DEFAULT_PORT_TEXT = '4455';
export const PORT_MAX_LENGTH = 5;

/** What the port field keeps of what was typed: decimal digits only, five at most. */
export function portDigits(typed: string): string {
  return typed.replace(/[^0-9]/g, '').slice(0, PORT_MAX_LENGTH);
}

/** The port field as a number (empty reads as 0), or null when it is not a port from 1 to 65535. */
export function checkedPort(portText: string): number | null {
  const port = portText === '' ? 0 : Number(portText);
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? port : null;
}

/** The setup as the card sends it; an empty password is left out so the stored one is kept. */
export function setupInput(mode: Mode, hostText: string, port: number, passwordText: string): ObsSetupInput {
  if (mode === 'dodid') return { mode: 'dodid' };
  return passwordText === ''
    ? { mode: 'remote', host: hostText, port }
    : { mode: 'remote', host: hostText, port, password: passwordText };
}

/** The line under "이 PC의 OBS", and whether it reads as found. */
export function detectionLine(detected: Known<ObsDetectResult | null>): { text: string; ok: boolean } {
  if (detected === undefined) return { text: T.obsSetup.detecting, ok: false };
  if (detected === null) return { text: T.obsSetup.notDetected, ok: false };
  if (!detected.enabled) return { text: T.obsSetup.serverOff, ok: false };
  const password = detected.authRequired ? T.obsSetup.foundAuth : T.obsSetup.foundNoAuth;
  return { text: T.obsSetup.found(detected.port) + password, ok: true };
}

export type BadgeView = { kind: 'ok' | 'live' | 'muted'; text: string };

export function setupBadge(obs: ObsRecord, savedSetup: Known<ObsSetupGetResult | null>): BadgeView {
  if (obs.status) return { kind: 'ok', text: T.obsSetup.connected(String(obs.status.obsVersion)) };
  if (savedSetup) return { kind: 'live', text: T.obsSetup.notConnected };
  return { kind: 'muted', text: T.obsSetup.notSetUp };
}

/** The place and fields the card opens with, from the saved setup and what was detected. */
export function initialFields(
  saved: ObsSetupGetResult | null,
  detected: ObsDetectResult | null,
): { mode: Mode; hostText?: string; portText?: string } {
  if (!saved) return { mode: detected ? 'dodid' : 'remote' };
  if (saved.mode !== 'remote') return { mode: 'dodid' };
  return { mode: 'remote', hostText: saved.host ?? '', portText: String(saved.port ?? 4455) };
}
