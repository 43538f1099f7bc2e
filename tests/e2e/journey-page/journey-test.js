// A user's journey against the lab's server: the server found by mDNS, connected through the port
// the list names, its shares listed, "Time Machine" mounted and unmounted, the server disconnected
// and its shares asked for again; a second server announced at 127.0.0.1 is looked at and a
// disconnect naming 127.0.0.1 sent. Each step is reported through the "log" message.
'use strict';

const kSerial = '112345678901299';
const kLoopSerial = '112345678901288';

const lists = [];
const shareLists = [];
const answers = [];
window.setServices = (text) => lists.push(JSON.parse(text));
window.setShares = (text) => shareLists.push(JSON.parse(text));
for (const name of ['onConnectServiceComplete', 'onConnectServiceFailed', 'onDisconnectServiceComplete',
  'onDisconnectServiceFailed']) {
  window[name] = () => answers.push(name);
}
window.showNotification = (text) => answers.push('notification ' + text);
window.showError = (text) => answers.push('error ' + text);
window.hideAppLoader = () => answers.push('hideAppLoader');
// Other calls the application makes; not looked at here.
for (const name of ['serviceDiscoveryFailed', 'setNetworkInterfaces', 'setDebugLog', 'setIsConnectedToInternet',
  'didFindServer', 'showAppLoader', 'setAppData', 'flushServiceData', 'onGetServiceWithSerial']) {
  window[name] = () => {};
}

const withSerial = (list, serial) => (list || []).find((item) => item.serial === serial);
// The lab's server once it is listed with an address and the port it was found on.
const labServer = (list) => {
  const item = withSerial(list, kSerial);
  return item && (item.ipv4 || []).length > 0 && (item.interfaces || []).length > 0 ? item : undefined;
};
const describeShares = (list) => list.map((s) => `${s.connectionType}:${s.name}${s.isMounted ? ':mounted' : ''}`)
  .sort().join(' | ');
const share = (list, name) => (list || []).find((s) => s.connectionType === 'smb' && s.name === name);

// Sends the request, waits for its first answer of the given kinds and, when asked, for a share
// list after it that satisfies the check.
async function request(name, body, kinds, listCheck, limitMs = 120000) {
  const answersFrom = answers.length;
  const listsFrom = shareLists.length;
  post(name, body);
  const answer = await waitFor(() => answers.slice(answersFrom).find((a) => kinds.some((k) => a.startsWith(k))),
    `an answer to ${name}`, limitMs);
  if (listCheck) {
    await waitFor(() => shareLists.slice(listsFrom).find(listCheck), `a share list after ${name}`, limitMs);
  }
  return answer;
}

async function freshShares() {
  const from = shareLists.length;
  post('getShares', null);
  return waitFor(() => shareLists[from], 'the list of getShares');
}

async function run() {
  post('getServices', null);
  const found = await waitFor(() => lists.map(labServer).find((item) => item), 'the server in a list', 90000);
  const port = found.interfaces[0];
  report(`found ${found.ipv4[0]} on ${port.name}`);
  const loop = await waitFor(() => lists.map((list) => withSerial(list, kLoopSerial)).find((item) => item),
    'the loopback server in a list', 90000);
  report(`loop server at ${(loop.ipv4 || []).join(',')} listed connected ${loop.isConnected}`);

  const connect = await request('connectService', {
    serverIpAddress: found.ipv4[0],
    clientIpAddress: '172.27.12.25',
    netmaskOverride: '255.255.255.0',
    useDhcp: false,
    selectedInterface: port,
  }, ['onConnectService'], null, 240000);
  report('after connect ' + connect);

  report('shares ' + describeShares(await freshShares()));
  const mounted = await request('setShareMountStatus', { name: 'Time Machine', connectionType: 'smb', isMounted: true },
    ['notification', 'error'], (list) => (share(list, 'Time Machine') || {}).isMounted);
  report('mount Time Machine ' + mounted);
  const unmounted = await request('setShareMountStatus',
    { name: 'Time Machine', connectionType: 'smb', isMounted: false }, ['hideAppLoader', 'error'],
    (list) => share(list, 'Time Machine') && !share(list, 'Time Machine').isMounted);
  report('unmount Time Machine ' + unmounted);

  const disconnect = await request('disconnectService', { ipv4: found.ipv4, serial: found.serial },
    ['onDisconnectService']);
  report('after disconnect ' + disconnect);
  // The test marks the file server's logs when it reads that line; what follows must not reach it.
  await sleep(2000);
  report('shares after disconnect ' + describeShares(await freshShares()));
  // A mount asked for now must not reach the server by any other way than the hosts entry.
  const late = await request('setShareMountStatus', { name: 'Time Machine', connectionType: 'smb', isMounted: true },
    ['notification', 'error'], null);
  report('mount after disconnect ' + late);

  const loopDisconnect = await request('disconnectService', { ipv4: ['127.0.0.1'], serial: kLoopSerial },
    ['onDisconnectService']);
  report('after loopback disconnect ' + loopDisconnect);
  report('done');
  post('closeBtnPressed', null);
}

report('journey page loaded');
run().catch((error) => report('failed ' + error.message));
