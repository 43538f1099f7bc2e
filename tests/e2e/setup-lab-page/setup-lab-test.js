// Connects to the server that the lab's other machine publishes, through the port the server list
// names for it, and reports what it saw through the "log" message.
'use strict';

const kSerial = '112345678901299';

const lists = [];
const answers = [];
window.setServices = (text) => lists.push(JSON.parse(text));
for (const name of ['onConnectServiceComplete', 'onConnectServiceFailed']) {
  window[name] = () => answers.push(name);
}
window.showError = (text) => report('showError ' + text);
// Other calls the application makes; not looked at here.
for (const name of ['serviceDiscoveryFailed', 'setNetworkInterfaces', 'setDebugLog', 'setIsConnectedToInternet',
  'didFindServer', 'showNotification', 'showAppLoader', 'hideAppLoader', 'setAppData', 'setShares',
  'flushServiceData', 'onGetServiceWithSerial', 'onDisconnectServiceComplete', 'onDisconnectServiceFailed']) {
  window[name] = () => {};
}

// The server once it is listed with an address and the port it was found on.
const server = (list) =>
  (list || []).find((item) => item.serial === kSerial && (item.ipv4 || []).length > 0 && (item.interfaces || []).length > 0);

async function run() {
  post('getServices', null);
  const found = await waitFor(() => lists.map(server).find((item) => item), 'the server in a list', 90000);
  const port = found.interfaces[0];
  report(`found ${found.ipv4[0]} on ${port.name} port ${port.localizedDisplayName} mac ${port.hardwareAddress}`);
  report(`listed connected ${found.isConnected}`);

  post('connectService', {
    serverIpAddress: found.ipv4[0],
    clientIpAddress: '172.27.12.25',
    netmaskOverride: '255.255.255.0',
    useDhcp: false,
    selectedInterface: port,
  });
  await waitFor(() => answers.length > 0, 'the connect answer', 240000);
  report('after connect ' + answers[0]);
  report('done');
}

report('set-up lab page loaded');
run().catch((error) => report('failed ' + error.message));
