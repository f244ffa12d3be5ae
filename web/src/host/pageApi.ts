// The page's only road to the core: one entry per command, plus the framework's updater and restart.
// Nothing else in the page touches window.__PARVEL_HOST__.
import type {
  AppInfo, ChannelHit, CmdError, Crop, CropMap, DiscordAccount, LiveInfo, Me, Member,
  ObsAddResult, ObsApplyCropResult, ObsDetectResult, ObsReadCropResult, ObsSetupGetResult,
  ObsSetupInput, ObsStatus, Prefs, Update, UpdateEvent, VoiceLinkMap, VoiceOp, VoiceWhere,
} from './types';

type Host = { invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> };

declare global {
  interface Window {
    __PARVEL_HOST__?: Host;
  }
}

export const UPDATE_CHECK_TIMEOUT_MS = 8000;

/** Calls one command; a missing host or a host that throws becomes a rejection, never a throw. */
function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const host = window.__PARVEL_HOST__;
    if (!host) throw new Error(`${cmd}: no host`);
    (host.invoke(cmd, args) as Promise<T>).then(resolve, reject);
  });
}

export const pageApi = {
  session: () => call<Me | null>('session'),
  login: () => call<Me>('login'),
  cancelWait: () => call<null>('cancel_wait'),
  logout: () => call<null>('logout'),
  me: () => call<Me>('me'),
  rekey: () => call<null>('rekey'),
  search: (query: string) => call<ChannelHit[]>('search', { query }),
  live: (channelId: string) => call<LiveInfo>('live', { channelId }),
  playUrl: (channelId: string, quality: string, sound: boolean) =>
    call<string>('play_url', { channelId, quality, sound }),
  crops: () => call<CropMap>('crops'),
  cropPut: (channelId: string, crop: Crop) => call<CropMap>('crop_put', { channelId, crop }),
  cropDelete: (channelId: string) => call<CropMap>('crop_delete', { channelId }),
  obsDetect: () => call<ObsDetectResult | null>('obs_detect'),
  obsSetupGet: () => call<ObsSetupGetResult>('obs_setup_get'),
  obsSetupSave: (setup: ObsSetupInput) => call<ObsStatus>('obs_setup_save', { setup }),
  obsSetupClear: () => call<null>('obs_setup_clear'),
  obsStatus: () => call<ObsStatus>('obs_status'),
  prefs: () => call<Prefs>('prefs'),
  obsAdd: (channelId: string, channelName: string, quality: string, sound: boolean, crop: Crop | null) =>
    call<ObsAddResult>('obs_add', { channelId, channelName, quality, sound, crop }),
  obsApplyCrop: (channelId: string, crop: Crop) =>
    call<ObsApplyCropResult>('obs_apply_crop', { channelId, crop }),
  obsReadCrop: (channelId: string) => call<ObsReadCropResult>('obs_read_crop', { channelId }),
  discordLink: () => call<DiscordAccount>('discord_link'),
  discordUnlink: () => call<null>('discord_unlink'),
  voice: (op: VoiceOp) => call<VoiceWhere>('voice', { op }),
  voiceLinks: () => call<VoiceLinkMap>('voice_links'),
  voiceLinkPut: (channelId: string, discordUserId: string, name: string | null) =>
    call<VoiceLinkMap>('voice_link_put', { channelId, discordUserId, name }),
  voiceLinkDelete: (channelId: string) => call<VoiceLinkMap>('voice_link_delete', { channelId }),
  adminMembers: () => call<Member[]>('admin_members'),
  adminAdd: (channelId: string) => call<Member[]>('admin_add', { channelId }),
  adminRemove: (channelId: string) => call<Member[]>('admin_remove', { channelId }),
  openLink: (url: string) => call<null>('open_link', { url }),
  appInfo: () => call<AppInfo>('app_info'),
};

/** The framework operations the page uses: the updater and the process restart. */
export const framework = {
  checkUpdate: () => call<Update | null>('plugin:updater|check', { timeout: UPDATE_CHECK_TIMEOUT_MS }),
  // A function argument is an event channel: the host calls it with each event before the call ends.
  downloadAndInstall: (update: Update, onEvent: (event: UpdateEvent) => void) =>
    call<null>('plugin:updater|download_and_install', { onEvent, rid: update.rid }),
  restart: () => call<null>('plugin:process|restart'),
};

/** A rejection is a command error when it is an object holding both `code` and `message`. */
export function isCmdError(rejection: unknown): rejection is CmdError {
  return typeof rejection === 'object' && rejection !== null && 'code' in rejection && 'message' in rejection;
}

/** The one rule that turns a rejection into the text shown to the user. */
export function errorText(rejection: unknown): string {
  if (isCmdError(rejection) || rejection instanceof Error) return String(rejection.message);
  return String(rejection);
}
