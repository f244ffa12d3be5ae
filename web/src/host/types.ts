// Records exchanged with the core, as the page reads them.

export type DiscordAccount = { id: string; name: string };

export type Me = {
  channelId: string;
  channelName: string;
  admin: boolean;
  discordEnabled: boolean;
  discord: DiscordAccount | null;
  botInviteUrl: string | null;
};

export type AppInfo = { version: string; server: string };

export type Quality = '1080' | '720' | '480';
export type Prefs = { quality: Quality; sound: boolean };

export type Crop = { left: number; top: number; right: number; bottom: number };
export type CropMap = Record<string, Crop>;

export type ChannelHit = {
  channelId: string;
  channelName: string;
  imageUrl: string | null;
  verified: boolean;
  followers: number;
  live: boolean;
};

export type LiveInfo = {
  channelId: string;
  channelName: string | null;
  live: boolean;
  title: string | null;
  viewers: number | null;
  blocked: string | null;
  hls: string | null;
  llhls: string | null;
  thumbnail: string | null;
};

export type VoiceLink = { discordUserId: string; name: string | null };
export type VoiceLinkMap = Record<string, VoiceLink>;

export type Named = { id: string; name: string };
export type VoiceMember = { id: string; name: string; avatar: string | null; bot: boolean };
export type VoiceWhere =
  | { status: 'ok'; guild: Named; channel: Named; members: VoiceMember[]; botInChannel: boolean }
  | { status: 'not-in-voice' }
  | { status: 'bot-offline' }
  | { status: 'error'; message: string };
export type VoiceOp = 'where' | 'join' | 'leave';

export type Member = {
  channelId: string;
  channelName: string;
  imageUrl: string | null;
  addedAt: number;
  lastLoginAt: number | null;
  admin: boolean;
};

export type ObsStatus = {
  obsVersion: string;
  websocketVersion: string;
  scene: string;
  studioMode: boolean;
  canvasWidth: number;
  canvasHeight: number;
};

export type ObsDetectResult = {
  enabled: boolean;
  port: number;
  authRequired: boolean;
  hasPassword: boolean;
  source: string;
};

export type ObsSetupGetResult = {
  mode: 'dodid' | 'remote';
  host: string | null;
  port: number | null;
  hasPassword: boolean;
};

export type ObsSetupInput =
  | { mode: 'dodid' }
  | { mode: 'remote'; host: string; port: number; password?: string };

export type ObsAddResult = { scene: string; inputName: string; slot: number; cropped: boolean };
export type ObsApplyCropResult = { scene: string; count: number };
export type ObsReadCropResult = { scene: string; found: boolean; crop: Crop | null };

/** A failed command as the core sends it. */
export type CmdError = { code: unknown; message: unknown };

/** An update the framework's updater found; the page reads `version` and hands `rid` back. */
export type Update = {
  rid: number;
  currentVersion?: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
};

/** Progress of a download-and-install, as the updater reports it on its event channel. */
export type UpdateEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };
