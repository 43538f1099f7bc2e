// Connects to the published server, disconnects it and sends a request with an invalid netmask,
// reporting each answer and each server list through the "log" message.
'use strict';

const kSerial = '112345678901234';

const lists = [];
const answers = [];
window.setServices = (text) => lists.push(JSON.parse(text));
for (const name of ['onConnectServiceComplete', 'onConnectServiceFailed', 'onDisconnectServiceComplete',
  'onDisconnectServiceFailed']) {
  window[name] = () => answers.push(name);
}
window.showError = (text) => report('showError ' + text);
// Other calls the application makes; not looked at here.
for (const name of ['serviceDiscoveryFailed', 'setNetworkInterfaces', 'setDebugLog', 'setIsConnectedToInternet',
  'didFindServer', 'showNotification', 'showAppLoader', 'hideAppLoader', 'setAppData', 'setShares',
  'flushServiceData', 'onGetServiceWithSerial']) {
  window[name] = () => {};
}

const server = (list) => (list || []).find((item) => item.serial === kSerial);

// The first list after `from` lists in which the server's connection state is `connected`.
function listedAfter(from, connected, what) {
  return waitFor(() => lists.slice(from).map(server).find((item) => item && item.isConnected === connected), what);
}

async function answerAfter(count, what) {
  await waitFor(() => answers.length > count, what);
  return answers[count];
}

async function run() {
  post('getServices', null);
  const found = await waitFor(() => server(lists[lists.length - 1]), 'the server in a list');
  report(`listed connected ${found.isConnected}`);

  const body = {
    serverIpAddress: '172.27.250.1',
    clientIpAddress: '172.27.250.2',
    netmaskOverride: '255.255.255.0',
    useDhcp: false,
    selectedInterface: { localizedDisplayName: 'Ethernet' },
  };
  let from = lists.length;
  post('connectService', body);
  report('after connect ' + (await answerAfter(0, 'the connect answer')));
  const connected = await listedAfter(from, true, 'a list with the server connected');
  report(`listed connected true ${connected.serverIpAddress}`);

  from = lists.length;
  post('disconnectService', { ipv4: found.ipv4, serial: found.serial });
  report('after disconnect ' + (await answerAfter(1, 'the disconnect answer')));
  await listedAfter(from, false, 'a list with the server not connected');
  report('listed connected false after disconnect');

  post('connectService', { ...body, netmaskOverride: '255.0.255.0' });
  report('after bad netmask ' + (await answerAfter(2, 'the answer to a bad netmask')));
  report('done');
}

report('set-up page loaded');
run().catch((error) => report('failed ' + error.message));
