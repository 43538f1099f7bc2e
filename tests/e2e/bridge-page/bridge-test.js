// Drives the native side through the 40 message handlers and reports what came back through the
// "log" message (the application prints "console log " + body on standard output).
'use strict';

const kNames = [
  'log', 'logError', 'closeBtnPressed', 'gotoUpdates', 'setViewId', 'isConnectedToInternet', 'getServices',
  'connectService', 'connectRemoteService', 'disconnectService', 'openNetworkPreferences', 'getNetworkInterfaces',
  'runManualSetup', 'getServiceWithSerial', 'getShares', 'selectShare', 'setShareIsAutoMountEnabled',
  'setShareSpotlightIndex', 'setShareMountStatus', 'setSmbOn', 'setNfsOn', 'gotoVessamontManager',
  'gotoVessamontMedia', 'gotoSupportPortal', 'gotoVideoTutorials', 'gotoChat', 'openAppUrl', 'checkForUpdates',
  'setSmbPerformanceEnhancer', 'setLaunchOnStartup', 'resetServerOverrides', 'saveServerOverrides',
  'installZeroTier', 'uninstallZeroTier', 'connectToZeroTierNetwork', 'disconnectFromZeroTierNetwork',
  'getRemoteAccessStatus', 'getDebugLog', 'clearDebugLog', 'sendWindowError',
];
// Quotes, backslashes, a script end tag, markup and the two separators that end a script line.
const kHostile = 'it\'s "q" \\ back\\slash </script><b>x</b> \u2028 ls \u2029 ps & done';

const handlers = window.webkit.messageHandlers;

let lastLog = null;
window.setDebugLog = (text) => {
  lastLog = JSON.parse(text).logs;
};
window.setIsConnectedToInternet = (value) => report(`setIsConnectedToInternet ${typeof value} ${value}`);

async function waitForLog(predicate) {
  for (let i = 0; i < 50; i++) {
    lastLog = null;
    post('getDebugLog', null);
    while (lastLog === null) {
      await sleep(20);
    }
    if (predicate(lastLog)) {
      return lastLog;
    }
    await sleep(100);
  }
  return lastLog;
}

async function run() {
  const registered = kNames.filter((name) => handlers[name] && typeof handlers[name].postMessage === 'function');
  report(`registered ${registered.length}`);

  post('isConnectedToInternet', null);

  post('logError', 'e2e logError marker');
  post('sendWindowError', 'e2e window error marker');
  post('logError', kHostile);
  const texts = (logs) => logs.map((pair) => pair[1]);
  const full = await waitForLog((logs) => texts(logs).includes('JS: ERROR: ' + kHostile));
  const pairsOk = full.every((pair) => Array.isArray(pair) && pair.length === 2 && typeof pair[0] === 'string');
  report(`log pairs ${pairsOk ? 'ok' : 'bad'}`);
  report(`log has logError ${texts(full).includes('JS: ERROR: e2e logError marker')}`);
  report(`log has sendWindowError ${texts(full).includes('JS ERROR: e2e window error marker')}`);
  report(`log has hostile ${texts(full).includes('JS: ERROR: ' + kHostile)}`);

  lastLog = null;
  post('clearDebugLog', null);
  while (lastLog === null) {
    await sleep(20);
  }
  // Only the emptied log's own lines remain.
  report(`cleared ${texts(lastLog).every((text) => text === '' || text === 'SUCCESS creating log file')}`);

  post('setSmbOn', 'yes');
  post('setSmbOn', 1);
  post('setSmbOn', true);
  await waitForLog((logs) => texts(logs).some((text) => text.startsWith('AppDate: setSmbOn(')));
  report('done');
  post('closeBtnPressed', null);
}

run().catch((error) => post('logError', 'bridge test failed: ' + error));
