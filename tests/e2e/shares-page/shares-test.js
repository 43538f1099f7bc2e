// Lists the file server's shares, mounts media, Équipe and private (from the keychain item), asks
// for Spotlight on media (no local folder: the test dismisses the alert), marks media for automount
// and unmounts it again, reporting each answer through the "log" message. With
// window.sharesTestMode = 'wrong-password' (the keychain item holds a wrong password) it only asks
// to mount private: the desktop's password dialog, cancelled by the test, answers.
'use strict';

const post = (name, body) => window.webkit.messageHandlers[name].postMessage(body);
const report = (text) => post('log', text);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const lists = [];
const answers = [];
window.setShares = (text) => lists.push(JSON.parse(text));
window.showNotification = (text) => answers.push('notification ' + text);
window.showError = (text) => answers.push('error ' + text);
window.hideAppLoader = () => answers.push('hideAppLoader');
for (const name of ['serviceDiscoveryFailed', 'setServices', 'setNetworkInterfaces', 'setDebugLog',
  'setIsConnectedToInternet', 'didFindServer', 'showAppLoader', 'setAppData', 'flushServiceData',
  'onGetServiceWithSerial']) {
  window[name] = () => {};
}

async function waitFor(predicate, what, limitMs = 60000) {
  for (let waited = 0; waited < limitMs; waited += 25) {
    const value = predicate();
    if (value) {
      return value;
    }
    await sleep(25);
  }
  report('timeout ' + what);
  throw new Error(what);
}

const describe = (list) => list.map((s) => `${s.connectionType}:${s.name}:${s.mountPath || ''}` +
  `${s.isMounted ? ':mounted' : ''}${s.isAutoMountEnabled ? ':automount' : ''}`).sort().join(' | ');
const find = (list, type, name) => list.find((s) => s.connectionType === type && s.name === name);

// Sends the request and waits for its first answer of the given kinds, then for a list after it
// (when asked) that satisfies the check.
async function request(name, body, kinds, listCheck, limitMs = 60000) {
  const answersFrom = answers.length;
  const listsFrom = lists.length;
  const started = Date.now();
  post(name, body);
  const answer = await waitFor(() => answers.slice(answersFrom).find((a) => kinds.some((k) => a.startsWith(k))),
    `an answer to ${name} ${body.name}`, limitMs);
  if (listCheck) {
    await waitFor(() => lists.slice(listsFrom).find(listCheck), `a list after ${name} ${body.name}`);
  }
  report(`${name} ${body.name} answered in ${Date.now() - started} ms`);
  return answer;
}

async function run() {
  // The start-up run's completion sends the first list.
  const first = await waitFor(() => lists[0], 'the start-up list');
  report('startup list ' + describe(first));

  let from = lists.length;
  let started = Date.now();
  post('getShares', null);
  const listed = await waitFor(() => lists[from], 'the list of getShares');
  report(`getShares answered in ${Date.now() - started} ms`);
  report('listed ' + describe(listed));

  for (const share of ['media', 'Équipe', 'private']) {
    const answer = await request('setShareMountStatus', { name: share, connectionType: 'smb', isMounted: true },
      ['notification', 'error'], (list) => (find(list, 'smb', share) || {}).isMounted);
    report(`mount ${share} ${answer}`);
  }

  // The GVfs mount has no local folder: the indexer refuses, the alert comes first (the test
  // dismisses it, and notes whether this answer was already there), then the error.
  const mediaShare = find(lists[lists.length - 1], 'smb', 'media') || { name: 'media', connectionType: 'smb' };
  report('spotlight media requested');
  const spotlight = await request('setShareSpotlightIndex', { ...mediaShare, isSpotlightIndexingEnabled: true },
    ['notification', 'error']);
  report('spotlight media ' + spotlight);

  await request('setShareIsAutoMountEnabled', { name: 'media', connectionType: 'smb', isAutoMountEnabled: true },
    ['hideAppLoader'], (list) => (find(list, 'smb', 'media') || {}).isAutoMountEnabled);
  report('automount media on');

  // After an unmount only the overlay comes down; the volume monitor's notice sends the list.
  const answer = await request('setShareMountStatus', { name: 'media', connectionType: 'smb', isMounted: false },
    ['hideAppLoader', 'error'], (list) => find(list, 'smb', 'media') && !find(list, 'smb', 'media').isMounted);
  report('unmount media ' + answer);

  from = lists.length;
  post('getShares', null);
  report('finally ' + describe(await waitFor(() => lists[from], 'the last list')));
  report('done');
  post('closeBtnPressed', null);
}

async function runWrongPassword() {
  await waitFor(() => lists[0], 'the start-up list');
  report('mount private requested');
  const answer = await request('setShareMountStatus', { name: 'private', connectionType: 'smb', isMounted: true },
    ['notification', 'error'], null, 120000);
  report('mount private ' + answer);
  report('done');
  post('closeBtnPressed', null);
}

report('shares page loaded');
(window.sharesTestMode === 'wrong-password' ? runWrongPassword() : run())
  .catch((error) => report('failed ' + error.message));
