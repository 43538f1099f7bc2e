// Sends the five remote-access messages and the "advanced" view in the order a user would (look,
// install, look, join, leave, uninstall, look) and reports every answer through the "log" message.
'use strict';

const kNetworkId = '8056c2e21c000001';

const answers = [];
const shown = (value) => (typeof value === 'string' ? value : JSON.stringify(value));
for (const name of ['onRemoteAccessStatus', 'onZeroTierInstallSuccess', 'onZeroTierInstallError',
  'onZeroTierUninstallSuccess', 'onZeroTierUninstallError', 'onZeroTierConnectSuccess', 'onZeroTierConnectError',
  'onZeroTierDisconnectSuccess', 'onZeroTierConnectDisconnectError', 'showError']) {
  window[name] = (...args) => answers.push([name, ...args.map(shown)].join(' '));
}
// Other calls the application makes; not looked at here.
for (const name of ['serviceDiscoveryFailed', 'setServices', 'setNetworkInterfaces', 'setDebugLog',
  'setIsConnectedToInternet', 'didFindServer', 'showNotification', 'showAppLoader', 'hideAppLoader', 'setAppData',
  'setShares', 'flushServiceData', 'onGetServiceWithSerial']) {
  window[name] = () => {};
}

async function answerTo(name, body, what) {
  const count = answers.length;
  post(name, body);
  for (let waited = 0; waited < 60000; waited += 50) {
    if (answers.length > count) {
      report(`${what}: ${answers[count]}`);
      return;
    }
    await sleep(50);
  }
  report(`timeout ${what}`);
  throw new Error(what);
}

async function run() {
  await answerTo('setViewId', 'advanced', 'advanced view');
  await answerTo('installZeroTier', null, 'install');
  await answerTo('getRemoteAccessStatus', null, 'status installed');
  await answerTo('connectToZeroTierNetwork', { networkId: kNetworkId }, 'join');
  await answerTo('getRemoteAccessStatus', null, 'status joined');
  await answerTo('disconnectFromZeroTierNetwork', { networkId: kNetworkId }, 'leave');
  await answerTo('uninstallZeroTier', null, 'uninstall');
  await answerTo('getRemoteAccessStatus', null, 'status uninstalled');
  report('done');
}

report('remote-access page loaded');
run().catch((error) => report(`failed ${error}`));
