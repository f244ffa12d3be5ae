// The same OBS request sequence as the benchmark's own client, sent with obs-websocket-js.
// Usage: node peer.mjs <port> <scene> <play-url prefix> <input kind> <iterations> <pings>
// Prints one JSON line: {"rttUs": median GetVersion round trip, "sequenceUs": median sequence}.
// The JSON encoding, as the program's own client uses (the package's Node default is MessagePack).
import OBSWebSocket from 'obs-websocket-js/json';

const [port, scene, prefix, kind, iterations, pings] = process.argv.slice(2);
const obs = new OBSWebSocket();
await obs.connect(`ws://127.0.0.1:${port}`);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const now = () => Number(process.hrtime.bigint()) / 1000;

const rtts = [];
for (let i = 0; i < Number(pings); i++) {
  const t = now();
  await obs.call('GetVersion');
  rtts.push(now() - t);
}

async function sequence(name) {
  await obs.call('GetVersion');
  const studio = await obs.call('GetStudioModeEnabled');
  const current = studio.studioModeEnabled
    ? await obs.call('GetCurrentPreviewScene')
    : await obs.call('GetCurrentProgramScene');
  const target = current.sceneName ?? current.currentProgramSceneName ?? current.currentPreviewSceneName;
  await obs.call('GetVideoSettings');
  const list = await obs.call('GetSceneItemList', { sceneName: target });
  for (const item of list.sceneItems) {
    if (item.inputKind !== 'browser_source') continue;
    let settings;
    try {
      settings = await obs.call('GetInputSettings', { inputName: item.sourceName });
    } catch {
      continue;
    }
    const url = settings.inputSettings.url;
    if (typeof url !== 'string' || !url.startsWith(prefix)) continue;
    await obs.call('GetSceneItemTransform', { sceneName: target, sceneItemId: item.sceneItemId });
    try {
      await obs.call('GetSceneItemEnabled', { sceneName: target, sceneItemId: item.sceneItemId });
    } catch {}
  }
  const created = await obs.call('CreateInput', {
    sceneName: target,
    inputName: name,
    inputKind: kind,
    inputSettings: { url: `${prefix}k=bench&ch=peer&q=720`, width: 1920, height: 1080, reroute_audio: false },
    sceneItemEnabled: true,
  });
  await obs.call('SetSceneItemTransform', {
    sceneName: target,
    sceneItemId: created.sceneItemId,
    sceneItemTransform: { positionX: 1440, positionY: 810, scaleX: 0.25, scaleY: 0.25, alignment: 5 },
  });
}

const times = [];
for (let i = 0; i < Number(iterations); i++) {
  const name = `peer-${process.pid}-${i}`;
  const t = now();
  await sequence(name);
  times.push(now() - t);
  await obs.call('RemoveInput', { inputName: name });
}
console.log(JSON.stringify({ rttUs: median(rtts), sequenceUs: median(times) }));
await obs.disconnect();
