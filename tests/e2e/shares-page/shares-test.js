// Lists the file server's shares, mounts media, Équipe and private (from the keychain item), asks
// for Spotlight on media (no local folder: refused, the page says why), marks media for automount
// and unmounts it again, reporting each answer through the "log" message. With
// window.sharesTestMode = 'wrong-password' (the keychain item holds a wrong password) it only asks
// to mount private: the desktop's password dialog, cancelled by the test, answers. With
// 'same-name' it mounts and unmounts the NFS and the SMB "media" one after the other, then (once the
// test has stopped smbd and the list has lost the SMB shares) asks for the SMB "media" again.
'use strict';

// How long a list or an answer may take to come.
const kListMs = 60000;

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

const describe = (list) => list.map((s) => `${s.connectionType}:${s.name}:${s.mountPath || ''}` +
  `${s.isMounted ? ':mounted' : ''}${s.isAutoMountEnabled ? ':automount' : ''}`).sort().join(' | ');
const find = (list, type, name) => list.find((s) => s.connectionType === type && s.name === name);

// Sends the request and waits for its first answer of the given kinds, then for a list after it
// (when asked) that satisfies the check.
async function request(name, body, kinds, listCheck, limitMs = kListMs) {
  const answersFrom = answers.length;
  const listsFrom = lists.length;
  const started = Date.now();
  post(name, body);
  const answer = await waitFor(() => answers.slice(answersFrom).find((a) => kinds.some((k) => a.startsWith(k))),
    `an answer to ${name} ${body.name}`, limitMs);
  if (listCheck) {
    await waitFor(() => lists.slice(listsFrom).find(listCheck), `a list after ${name} ${body.name}`, kListMs);
  }
  report(`${name} ${body.name} answered in ${Date.now() - started} ms`);
  return answer;
}

async function run() {
  // The start-up run's completion sends the first list.
  const first = await waitFor(() => lists[0], 'the start-up list', kListMs);
  report('startup list ' + describe(first));

  let from = lists.length;
  let started = Date.now();
  post('getShares', null);
  const listed = await waitFor(() => lists[from], 'the list of getShares', kListMs);
  report(`getShares answered in ${Date.now() - started} ms`);
  report('listed ' + describe(listed));

  for (const share of ['media', 'Équipe', 'private']) {
    const answer = await request('setShareMountStatus', { name: share, connectionType: 'smb', isMounted: true },
      ['notification', 'error'], (list) => (find(list, 'smb', share) || {}).isMounted);
    report(`mount ${share} ${answer}`);
  }

  // The GVfs mount has no local folder: the indexer refuses and the page's answer says why.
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
  report('finally ' + describe(await waitFor(() => lists[from], 'the last list', kListMs)));
  report('done');
  post('closeBtnPressed', null);
}

async function runWrongPassword() {
  await waitFor(() => lists[0], 'the start-up list', kListMs);
  report('mount private requested');
  const answer = await request('setShareMountStatus', { name: 'private', connectionType: 'smb', isMounted: true },
    ['notification', 'error'], null, 120000);
  report('mount private ' + answer);
  report('done');
  post('closeBtnPressed', null);
}

async function runSameName() {
  const first = await waitFor(() => lists[0], 'the start-up list', kListMs);
  const nfs = find(first, 'nfs', 'media');
  const smb = find(first, 'smb', 'media');
  if (!nfs || !smb) {
    report('failed both kinds of media are not listed: ' + describe(first));
    return;
  }
  const mounted = (type) => (list) => (find(list, type, 'media') || {}).isMounted;
  const unmounted = (type) => (list) => find(list, type, 'media') && !find(list, type, 'media').isMounted;
  const last = () => describe(lists[lists.length - 1]);

  let answer = await request('setShareMountStatus', { ...nfs, isMounted: true }, ['notification', 'error'],
    mounted('nfs'));
  report(`mount nfs media ${answer}`);
  report('after nfs mount ' + last());
  answer = await request('setShareMountStatus', { ...smb, isMounted: true }, ['notification', 'error'],
    mounted('smb'));
  report(`mount smb media ${answer}`);
  report('after smb mount ' + last());
  answer = await request('setShareMountStatus', { ...nfs, isMounted: false }, ['hideAppLoader', 'error'],
    unmounted('nfs'));
  report(`unmount nfs media ${answer}`);
  report('after nfs unmount ' + last());
  answer = await request('setShareMountStatus', { ...smb, isMounted: false }, ['hideAppLoader', 'error'],
    unmounted('smb'));
  report(`unmount smb media ${answer}`);

  // The test stops smbd on this line; the listing then loses the SMB shares.
  report('stop smbd');
  let listed = null;
  for (let attempt = 0; attempt < 240 && !listed; attempt += 1) {
    const from = lists.length;
    post('getShares', null);
    const list = await waitFor(() => lists[from], 'a list while smbd stops', kListMs);
    if (!list.some((s) => s.connectionType === 'smb')) {
      listed = list;
    } else {
      await sleep(250);
    }
  }
  if (!listed) {
    report('timeout the SMB shares are still listed');
    return;
  }
  report('without smbd ' + describe(listed));
  answer = await request('setShareMountStatus', { ...smb, isMounted: true }, ['notification', 'error']);
  report(`mount smb media without smbd ${answer}`);
  const from = lists.length;
  post('getShares', null);
  report('finally ' + describe(await waitFor(() => lists[from], 'the last list', kListMs)));
  report('done');
  post('closeBtnPressed', null);
}

const modes = { 'wrong-password': runWrongPassword, 'same-name': runSameName };
report('shares page loaded');
(modes[window.sharesTestMode] || run)()
  .catch((error) => report('failed ' + error.message));
