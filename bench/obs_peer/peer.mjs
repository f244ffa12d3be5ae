// The obs_add requests sent by an independent client, obs-websocket-js, as a plain client sends
// them: one request at a time; and, for comparison, in the program's waves with callBatch.
// Usage: node peer.mjs <port> <play-url prefix> <input kind> <iterations> <pings>
// Prints one JSON line of samples in microseconds:
//   {"rttUs": [GetVersion round trips], "plainUs": [...], "batchUs": [...], "plainRequests": R, "batchRequests": R}
// The plain and the batched sequence take turns, each followed (outside the timing) by RemoveInput.
// The JSON encoding, as the program's own client uses (the package's Node default is MessagePack).
import OBSWebSocket from 'obs-websocket-js/json';

const [port, prefix, kind, iterations, pings] = process.argv.slice(2);
const obs = new OBSWebSocket();
// No events, as the program and the floor client ask.
await obs.connect(`ws://127.0.0.1:${port}`, undefined, { eventSubscriptions: 0 });

const now = () => Number(process.hrtime.bigint()) / 1000;
const sceneOf = (reply) => reply.sceneName ?? reply.currentProgramSceneName ?? reply.currentPreviewSceneName;
const ownUrl = (settings) => typeof settings?.inputSettings?.url === 'string' && settings.inputSettings.url.startsWith(prefix);
const createData = (scene, name) => ({
  sceneName: scene,
  inputName: name,
  inputKind: kind,
  inputSettings: { url: `${prefix}k=bench&ch=peer&q=720`, width: 1920, height: 1080, reroute_audio: true },
  sceneItemEnabled: true,
});
const transformData = (scene, id) => ({
  sceneName: scene,
  sceneItemId: id,
  sceneItemTransform: { positionX: 1440, positionY: 810, scaleX: 0.25, scaleY: 0.25, alignment: 5 },
});

// One request at a time.
async function plain(name) {
  let sent = 0;
  const call = (type, data) => {
    ++sent;
    return obs.call(type, data);
  };
  await call('GetVersion');
  const studio = await call('GetStudioModeEnabled');
  const scene = sceneOf(await call(studio.studioModeEnabled ? 'GetCurrentPreviewScene' : 'GetCurrentProgramScene'));
  await call('GetVideoSettings');
  const list = await call('GetSceneItemList', { sceneName: scene });
  for (const item of list.sceneItems) {
    if (item.inputKind !== 'browser_source') continue;
    let settings;
    try {
      settings = await call('GetInputSettings', { inputName: item.sourceName });
    } catch {
      continue;
    }
    if (!ownUrl(settings)) continue;
    await call('GetSceneItemTransform', { sceneName: scene, sceneItemId: item.sceneItemId });
    try {
      await call('GetSceneItemEnabled', { sceneName: scene, sceneItemId: item.sceneItemId });
    } catch {}
  }
  const created = await call('CreateInput', createData(scene, name));
  await call('SetSceneItemTransform', transformData(scene, created.sceneItemId));
  return sent;
}

// The program's waves, each one RequestBatch; an empty wave is not sent.
async function batched(name) {
  let sent = 0;
  const call = (type, data) => {
    ++sent;
    return obs.call(type, data);
  };
  const batch = async (requests) => {
    sent += requests.length;
    return requests.length ? obs.callBatch(requests, { haltOnFailure: false, executionType: 0 }) : [];
  };
  const data = (result) => {
    if (!result.requestStatus.result) throw new Error(`${result.requestType} refused`);
    return result.responseData ?? {};
  };
  await call('GetVersion');
  const view = await batch([
    { requestType: 'GetStudioModeEnabled' },
    { requestType: 'GetCurrentProgramScene' },
    { requestType: 'GetCurrentPreviewScene' },
    { requestType: 'GetVideoSettings' },
  ]);
  const preview = data(view[0]).studioModeEnabled;
  const scene = sceneOf(data(view[preview ? 2 : 1]));
  data(view[3]);
  const list = await call('GetSceneItemList', { sceneName: scene });
  const browsers = list.sceneItems.filter((item) => item.inputKind === 'browser_source');
  const settings = await batch(
    browsers.map((item) => ({ requestType: 'GetInputSettings', requestData: { inputName: item.sourceName } })),
  );
  const own = browsers.filter((_, i) => settings[i].requestStatus.result && ownUrl(settings[i].responseData));
  const items = await batch(
    own.flatMap((item) => [
      { requestType: 'GetSceneItemTransform', requestData: { sceneName: scene, sceneItemId: item.sceneItemId } },
      { requestType: 'GetSceneItemEnabled', requestData: { sceneName: scene, sceneItemId: item.sceneItemId } },
    ]),
  );
  for (let k = 0; k < items.length; k += 2) data(items[k]);
  const created = await call('CreateInput', createData(scene, name));
  await call('SetSceneItemTransform', transformData(scene, created.sceneItemId));
  return sent;
}

const out = { rttUs: [], plainUs: [], batchUs: [], plainRequests: 0, batchRequests: 0 };
for (let i = 0; i < Number(pings); i++) {
  const t = now();
  await obs.call('GetVersion');
  out.rttUs.push(now() - t);
}
for (let i = 0; i < Number(iterations); i++) {
  for (const [run, samples, count, way] of [
    [plain, out.plainUs, 'plainRequests', 'p'],
    [batched, out.batchUs, 'batchRequests', 'b'],
  ]) {
    // A name of its own each time: OBS may hold on to a removed input's name for a moment.
    const name = `peer-${process.pid}-${i}${way}`;
    const t = now();
    out[count] = await run(name);
    samples.push(now() - t);
    await obs.call('RemoveInput', { inputName: name });
  }
}
console.log(JSON.stringify(out));
await obs.disconnect();
