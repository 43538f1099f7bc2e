// The front end of Vessamont Connect. Talks to the application through named messages
// (window.webkit.messageHandlers.<name>.postMessage) and is called back through the global
// functions below. Values from outside are always inserted as text, never as markup.
'use strict';

// ---------------------------------------------------------------------------------------------
// Bridge

function post(name, body) {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[name];
  if (!handler) {
    return false;
  }
  handler.postMessage(body === undefined ? null : body);
  return true;
}

window.addEventListener('error', (event) => {
  const where = event.filename ? ` (${event.filename}:${event.lineno}:${event.colno})` : '';
  post('sendWindowError', String(event.message) + where);
});
window.addEventListener('unhandledrejection', (event) => {
  post('logError', 'unhandled rejection: ' + String(event.reason));
});

// Reads a JSON argument from the application; a damaged one is reported and ignored.
function parseArgument(functionName, text) {
  try {
    return JSON.parse(text);
  } catch (error) {
    post('logError', `${functionName}: unreadable argument: ${error.message}`);
    return undefined;
  }
}

// ---------------------------------------------------------------------------------------------
// Small DOM helpers

const $ = (id) => document.getElementById(id);

// An element with attributes; children are elements or texts (texts become text nodes).
function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (key === 'className') {
      node.className = value;
    } else if (key.startsWith('on') && typeof value === 'function') {
      node.addEventListener(key.slice(2), value);
    } else if (typeof value === 'boolean') {
      node[key] = value;
    } else if (value !== undefined && value !== null) {
      node.setAttribute(key, String(value));
    }
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) {
      continue;
    }
    node.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function replaceChildren(node, children) {
  while (node.firstChild) {
    node.removeChild(node.firstChild);
  }
  for (const child of children) {
    node.appendChild(child);
  }
}

function setText(id, value) {
  $(id).textContent = value === undefined || value === null || value === '' ? '–' : String(value);
}

// ---------------------------------------------------------------------------------------------
// Views

const state = {
  services: [],
  shares: [],
  networkInterfaces: [],
  appData: null,
  connectTarget: null,
};

function showView(viewId, tell) {
  for (const tab of document.querySelectorAll('.tabs button')) {
    tab.classList.toggle('active', tab.dataset.view === viewId);
  }
  for (const view of document.querySelectorAll('.view')) {
    view.classList.toggle('active', view.id === 'view-' + viewId);
  }
  if (tell) {
    post('setViewId', viewId);
  }
  if (viewId === 'log') {
    post('getDebugLog');
  }
}

// ---------------------------------------------------------------------------------------------
// Notices and the loading overlay

const noticeTexts = {
  NOTE_DEVICE_ADDED: 'A network device was added.',
  NOTE_DEVICE_REMOVED: 'A network device was removed.',
  NOTE_MANUAL_SETUP_COMPLETE: 'Manual set-up complete: the server answered.',
  NOTE_MANUAL_SETUP_FAILED_NO_SERVER: 'Manual set-up finished, but the server did not answer.',
  NOTE_AUTO_SETUP_FAILED_NO_SERVER: 'Set-up finished, but the server did not answer.',
};

const loaderTexts = {
  LOADER_STARTUP_LOOKING_FOR_SERVER: 'Looking for your server…',
  LOADER_STARTUP_SERVER_FOUND_LOADING_SHARES: 'Server found. Loading shares…',
  LOADER_STARTUP_CHECKING_FOR_AUTOMOUNT_SHARES: 'Checking for shares to mount…',
  LOADER_STARTUP_AUTOMOUNTING_SHARES: 'Mounting shares…',
  LOADER_OPEN_VESSAMONT_MANAGER: 'Opening the server manager…',
  LOADER_OPEN_VESSAMONT_MEDIA: 'Opening Vessamont Media…',
};

const kMaxNotices = 3;

function notice(text, isError) {
  const close = el('button', { className: 'icon', 'aria-label': 'Close' }, '\u2715');
  const item = el('div', { className: isError ? 'notice error' : 'notice' }, el('span', { className: 'text' }, text), close);
  const remove = () => item.remove();
  close.addEventListener('click', remove);
  const box = $('notices');
  box.appendChild(item);
  while (box.children.length > kMaxNotices) {
    box.firstChild.remove();
  }
  setTimeout(remove, isError ? 9000 : 5000);
}

// The overlay also goes up for requests of this page; the application lowers it when it answers.
// Should no answer come, it does not stay up for ever.
let loaderTimer = 0;
const kLoaderLimitMs = 120000;
// The start-up run shows its steps and never lowers the overlay itself: the share list it ends with
// does.
let loaderIsStartup = false;
// Set-up requests run one after the other in the application, each for minutes at worst (system
// prompts, pings); a request may wait behind another.
const kSetupLimitMs = 600000;
// The set-up requests sent and not answered yet, oldest first; answers come in that order.
const pendingSetups = [];

function raiseLoader(title, message, limitMs) {
  loaderIsStartup = false;
  $('loader-title').textContent = title || '';
  $('loader-message').textContent = message || '';
  $('loader').classList.remove('hidden');
  clearTimeout(loaderTimer);
  loaderTimer = setTimeout(() => {
    pendingSetups.length = 0;
    lowerLoader();
    notice('No answer from the application.', true);
  }, limitMs || kLoaderLimitMs);
}

function lowerLoader() {
  clearTimeout(loaderTimer);
  $('loader').classList.add('hidden');
}

function raiseSetupLoader(title, message) {
  pendingSetups.push({ title, message });
  if (pendingSetups.length === 1) {
    raiseLoader(title, message, kSetupLimitMs);
  } else {
    showWaitingSetups();
  }
}

// The overlay speaks of the request that runs, and says how many wait behind it.
function showWaitingSetups() {
  const waiting = pendingSetups.length - 1;
  const more = waiting === 1 ? ' One more request waits.' : ` ${waiting} more requests wait.`;
  $('loader-message').textContent = pendingSetups[0].message + (waiting > 0 ? more : '');
}

// The answer of the oldest set-up request: its overlay goes down, or the next one's stays up.
function setupAnswered() {
  pendingSetups.shift();
  const next = pendingSetups[0];
  if (next) {
    raiseLoader(next.title, next.message, kSetupLimitMs);
    showWaitingSetups();
  } else {
    lowerLoader();
  }
}

// ---------------------------------------------------------------------------------------------
// Functions the application calls

function didFindServer(found) {
  const pill = $('server-status');
  pill.dataset.state = found ? 'yes' : 'no';
  pill.textContent = found ? 'Server: found' : 'Server: not found';
}

function setIsConnectedToInternet(text) {
  const connected = text === 'true';
  const pill = $('internet-status');
  pill.dataset.state = connected ? 'yes' : 'no';
  pill.textContent = connected ? 'Network: up' : 'Network: down';
}

function showNotification(jsonText) {
  const value = parseArgument('showNotification', jsonText);
  if (!value) {
    return;
  }
  if (typeof value.message === 'string') {
    notice(value.message, false);
  } else if (typeof value.code === 'string') {
    notice(noticeTexts[value.code] || value.code, false);
  }
}

function showError(text) {
  notice(String(text), true);
}

function showAppLoader(jsonText) {
  const value = parseArgument('showAppLoader', jsonText);
  if (!value) {
    return;
  }
  if (typeof value.code === 'string') {
    raiseLoader(loaderTexts[value.code] || value.code, '');
    loaderIsStartup = value.code.startsWith('LOADER_STARTUP_');
  } else {
    raiseLoader(String(value.title || ''), String(value.message || ''));
  }
}

function hideAppLoader() {
  lowerLoader();
}

function setServices(jsonText) {
  const list = parseArgument('setServices', jsonText);
  if (!Array.isArray(list)) {
    return;
  }
  state.services = list;
  renderServices();
}

function serviceDiscoveryFailed() {
  state.services = [];
  renderServices();
  $('servers-empty').textContent = 'No server was found. Check the cable or try the manual set-up.';
}

function onConnectServiceComplete() {
  setupAnswered();
  notice('Connected to the server.', false);
  hideConnectForm();
}

function onConnectServiceFailed() {
  setupAnswered();
  notice('Could not connect to the server.', true);
}

function onDisconnectServiceComplete() {
  setupAnswered();
  notice('Disconnected from the server.', false);
}

function onDisconnectServiceFailed() {
  setupAnswered();
  notice('Could not disconnect from the server.', true);
}

function onManualSetupComplete(found) {
  setupAnswered();
  didFindServer(Boolean(found));
}

function onManualSetupFailed() {
  setupAnswered();
}

function onAutoSetupFailed() {
  setupAnswered();
}

function onGetServiceWithSerial(jsonText) {
  const record = parseArgument('onGetServiceWithSerial', jsonText);
  if (!record || typeof record !== 'object') {
    return;
  }
  if (typeof record.serverIpAddress === 'string' && record.serverIpAddress !== '0.0.0.0') {
    $('connect-server-ip').value = record.serverIpAddress;
  }
  if (typeof record.clientIpAddress === 'string' && record.clientIpAddress !== '000.000.000.000') {
    $('connect-client-ip').value = record.clientIpAddress;
  }
  if (typeof record.netmaskOverride === 'string') {
    $('connect-netmask').value = record.netmaskOverride;
  }
  if (typeof record.useDhcp === 'boolean') {
    $('connect-dhcp').checked = record.useDhcp;
  }
  if (record.selectedInterface && typeof record.selectedInterface.name === 'string') {
    $('connect-interface').value = record.selectedInterface.name;
  }
}

function setNetworkInterfaces(jsonText) {
  const list = parseArgument('setNetworkInterfaces', jsonText);
  if (!Array.isArray(list)) {
    return;
  }
  state.networkInterfaces = list;
  const options = list.map((item, index) => {
    const name = String(item.serviceName || '');
    const address = item.ipAddress ? ` (${item.ipAddress})` : '';
    return el('option', { value: String(index) }, name + address);
  });
  replaceChildren($('manual-interface'), options);
  $('manual-interface-empty').classList.toggle('hidden', list.length > 0);
  $('manual-interface').disabled = list.length === 0;
}

// A switch shows "unknown" and takes no clicks until the application has told its state.
function showSwitch(id, value) {
  const input = $(id);
  const unknown = input.parentElement.querySelector('.unknown');
  if (typeof value !== 'boolean') {
    input.checked = false;
    input.disabled = true;
    unknown.classList.remove('hidden');
    return;
  }
  input.checked = value;
  input.disabled = false;
  unknown.classList.add('hidden');
}

function setAppData(jsonText) {
  const data = parseArgument('setAppData', jsonText);
  if (!data || typeof data !== 'object') {
    return;
  }
  state.appData = data;
  showSwitch('smb-on', data.smbOn);
  showSwitch('nfs-on', data.nfsOn);
  showSwitch('smb-performance', data.isSmbPerformanceEnhancerOn);
  showSwitch('launch-on-startup', data.launchOnStartup);
  setText('version', data.version);
  if (typeof data.serverFound === 'boolean') {
    didFindServer(data.serverFound);
  }
  if (typeof data.serverIpAddressOverride === 'string') {
    $('override-server-ip').value = data.serverIpAddressOverride;
  }
  if (typeof data.netmaskOverride === 'string') {
    $('override-netmask').value = data.netmaskOverride;
  }
  for (const radio of document.querySelectorAll('input[name="manual-type"]')) {
    radio.checked = radio.value === (data.networkInterfaceType || 'direct');
  }
  if (typeof data.zeroTierNetworkId === 'string') {
    $('zt-network-id').value = data.zeroTierNetworkId;
    updateNetworkButtons();
  }
  showRemoteAccess({
    hostId: data.zeroTierHostId,
    networkId: data.zeroTierNetworkId,
    isInstalled: data.isZeroTierInstalled,
  });
}

function flushServiceData() {
  // A device came or went: what is listed may be stale, so ask again.
  state.services = [];
  renderServices();
  post('getServices');
  post('getNetworkInterfaces');
}

function setShares(jsonText) {
  const list = parseArgument('setShares', jsonText);
  if (!Array.isArray(list)) {
    return;
  }
  state.shares = list;
  renderShares();
  if (loaderIsStartup) {
    loaderIsStartup = false;
    lowerLoader();
  }
}

// Status reports the user asked for and not answered yet; other reports (the view was opened, an
// installation ended) leave the overlay of a later request alone.
let pendingStatusRequests = 0;

function onRemoteAccessStatus(jsonText) {
  if (pendingStatusRequests > 0) {
    pendingStatusRequests -= 1;
    lowerLoader();
  }
  const status = parseArgument('onRemoteAccessStatus', jsonText);
  if (status && typeof status === 'object') {
    showRemoteAccess(status);
  }
}

function onZeroTierInstallSuccess() {
  lowerLoader();
  notice('Remote access was installed.', false);
  post('getRemoteAccessStatus');
}

function onZeroTierInstallError() {
  lowerLoader();
  notice('Remote access could not be installed.', true);
}

function onZeroTierUninstallSuccess() {
  lowerLoader();
  notice('Remote access was removed.', false);
  post('getRemoteAccessStatus');
}

function onZeroTierUninstallError() {
  lowerLoader();
  notice('Remote access could not be removed.', true);
}

function onZeroTierConnectSuccess(status) {
  lowerLoader();
  setText('zt-status', status);
  setText('zt-network', $('zt-network-id').value);
  notice('Joined the remote network.', false);
}

function onZeroTierConnectError() {
  lowerLoader();
  notice('Could not join the remote network.', true);
}

function onZeroTierDisconnectSuccess(status) {
  lowerLoader();
  setText('zt-status', status);
  setText('zt-network', '');
  notice('Left the remote network.', false);
}

function onZeroTierConnectDisconnectError() {
  lowerLoader();
  notice('Could not leave the remote network.', true);
}

const timeStamp = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}/;

function setDebugLog(jsonText) {
  const value = parseArgument('setDebugLog', jsonText);
  if (!value || !Array.isArray(value.logs)) {
    return;
  }
  const box = $('log');
  const atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  const lines = value.logs.map((pair) => {
    const first = Array.isArray(pair) ? String(pair[0] ?? '') : '';
    const rest = Array.isArray(pair) ? String(pair[1] ?? '') : String(pair);
    // Lines of a longer entry (the launch banner) have no time stamp: their first word is text.
    if (!timeStamp.test(first)) {
      return el('div', { className: 'line untimed' }, rest === '' ? first : `${first} ${rest}`);
    }
    return el('div', { className: 'line' }, el('span', { className: 'time' }, first), rest);
  });
  replaceChildren(box, lines);
  if (atBottom) {
    box.scrollTop = box.scrollHeight;
  }
}

// ---------------------------------------------------------------------------------------------
// Servers

function renderServices() {
  const list = $('servers');
  $('servers-empty').classList.toggle('hidden', state.services.length > 0);
  $('servers-empty').textContent = 'Looking for servers on the network…';
  replaceChildren(list, state.services.map(serverCard));
}

function serverCard(server) {
  const facts = [
    server.model && server.modelType ? `${server.model} ${server.modelType}` : server.model,
    server.modelSize ? `${server.modelSize} TB` : '',
    server.serial ? `serial ${server.serial}` : '',
  ].filter(Boolean).join(' · ');
  const addresses = (Array.isArray(server.ipv4) ? server.ipv4 : []).join(', ');
  const space = server.totalSpace && server.totalSpace !== '0'
    ? `free ${server.freeSpace} of ${server.totalSpace}` : '';

  const actions = [];
  if (server.isConnected) {
    actions.push(el('button', { onclick: () => disconnect(server) }, 'Disconnect'));
    actions.push(el('button', { onclick: () => post('gotoVessamontManager') }, 'Manager'));
    actions.push(el('button', { onclick: () => post('gotoVessamontMedia') }, 'Media'));
  } else if (server.isRemote) {
    actions.push(el('button', { className: 'primary', onclick: () => connectRemote(server) }, 'Connect remotely'));
  } else {
    actions.push(el('button', { className: 'primary', onclick: () => showConnectForm(server) }, 'Connect…'));
  }

  return el('li', { className: server.isConnected ? 'card connected' : 'card' },
    el('div', { className: 'card-title' },
      el('span', {}, server.displayName || server.name || 'Server'),
      el('span', { className: 'tag' }, server.isConnected ? 'connected' : server.isRemote ? 'remote' : '')),
    el('div', { className: 'card-facts' }, facts),
    el('div', { className: 'card-facts' }, [addresses, space, server.uptime ? `up ${server.uptime}` : ''].filter(Boolean).join(' · ')),
    el('div', { className: 'row' }, actions));
}

function showConnectForm(server) {
  state.connectTarget = server;
  $('connect-name').textContent = server.displayName || server.name || 'server';
  const interfaces = Array.isArray(server.interfaces) ? server.interfaces : [];
  replaceChildren($('connect-interface'), interfaces.map((item) =>
    el('option', { value: String(item.name || '') }, `${item.localizedDisplayName || item.name} (${item.name})`)));
  const ipv4 = Array.isArray(server.ipv4) ? server.ipv4 : [];
  $('connect-server-ip').value = server.serverIpAddress || ipv4[0] || '';
  $('connect-client-ip').value = typeof server.clientIpAddress === 'string' ? server.clientIpAddress : '';
  $('connect-dhcp').checked = server.useDhcp === true;
  $('connect-form').classList.remove('hidden');
  if (server.serial) {
    post('getServiceWithSerial', String(server.serial));
  }
}

function hideConnectForm() {
  state.connectTarget = null;
  $('connect-form').classList.add('hidden');
}

function connect(event) {
  event.preventDefault();
  const server = state.connectTarget;
  if (!server) {
    return;
  }
  const interfaces = Array.isArray(server.interfaces) ? server.interfaces : [];
  const selected = interfaces.find((item) => item.name === $('connect-interface').value) || interfaces[0] || {};
  raiseSetupLoader('Connecting', 'Setting up the link to the server. Please follow the system prompts: the network change, then the hosts file.');
  post('connectService', {
    serverIpAddress: $('connect-server-ip').value.trim(),
    clientIpAddress: $('connect-client-ip').value.trim(),
    netmaskOverride: $('connect-netmask').value.trim(),
    useDhcp: $('connect-dhcp').checked,
    selectedInterface: selected,
  });
}

function connectRemote(server) {
  const ipv4 = Array.isArray(server.ipv4) ? server.ipv4 : [];
  raiseSetupLoader('Connecting', 'Setting up the remote link. Please follow the system prompt for the hosts file.');
  post('connectRemoteService', { serverIpAddress: String(server.serverIpAddress || ipv4[0] || '') });
}

function disconnect(server) {
  raiseSetupLoader('Disconnecting', 'Please follow the system prompt for the hosts file.');
  post('disconnectService', {
    ipv4: Array.isArray(server.ipv4) ? server.ipv4.map(String) : [],
    serial: String(server.serial || ''),
  });
}

function runManualSetup(event) {
  event.preventDefault();
  const type = document.querySelector('input[name="manual-type"]:checked').value;
  const selected = state.networkInterfaces[Number($('manual-interface').value)] || {};
  raiseSetupLoader('Manual set-up', 'Configuring the network service. Please follow the system prompts: the network change, then the hosts file.');
  post('runManualSetup', {
    networkInterfaceType: type,
    selectedInterface: { serviceName: String(selected.serviceName || ''), ipAddress: String(selected.ipAddress || '') },
    directPortNumber: Math.trunc(Number($('manual-port').value) || 0),
    ipAddress: $('manual-ip').value.trim(),
    serverIpOverride: $('manual-server-ip').value.trim(),
    netmaskOverride: $('manual-netmask').value.trim(),
  });
}

// ---------------------------------------------------------------------------------------------
// Shares

function renderShares() {
  $('shares-empty').classList.toggle('hidden', state.shares.length > 0);
  replaceChildren($('shares'), state.shares.map(shareCard));
}

// The share with one flag set to the wanted value, as the application expects it.
function shareWith(share, key, value) {
  const body = {
    name: String(share.name || ''),
    connectionType: String(share.connectionType || ''),
    mountPath: String(share.mountPath || ''),
    isMounted: share.isMounted === true,
    isAutoMountEnabled: share.isAutoMountEnabled === true,
    isSpotlightIndexingEnabled: share.isSpotlightIndexingEnabled === true,
    connectAtLaunch: share.isAutoMountEnabled === true,
  };
  body[key] = value;
  if (key === 'isAutoMountEnabled') {
    body.connectAtLaunch = value;
  }
  return body;
}

function shareCard(share) {
  const mounted = share.isMounted === true;
  const flagged = share.isAutoMountEnabled === true;
  // Only a mounted share can be added to the start-up list; a flagged one can always be taken off.
  const autoMountOffered = mounted || flagged;
  const autoMount = el('input', { type: 'checkbox', checked: flagged, disabled: !autoMountOffered });
  autoMount.addEventListener('change', () => {
    raiseLoader('Saving', '');
    post('setShareIsAutoMountEnabled', shareWith(share, 'isAutoMountEnabled', autoMount.checked));
  });
  const spotlight = el('input', {
    type: 'checkbox',
    checked: share.isSpotlightIndexingEnabled === true,
    disabled: !(mounted && share.canToggleSpotlightIndexing !== false),
  });
  spotlight.addEventListener('change', () => {
    raiseLoader('Spotlight', spotlight.checked ? 'Turning indexing on…' : 'Turning indexing off…');
    post('setShareSpotlightIndex', shareWith(share, 'isSpotlightIndexingEnabled', spotlight.checked));
  });
  const mountButton = el('button', { className: mounted ? '' : 'primary' }, mounted ? 'Unmount' : 'Mount');
  mountButton.addEventListener('click', () => {
    raiseLoader(mounted ? 'Unmounting' : 'Mounting', String(share.name || ''));
    post('setShareMountStatus', shareWith(share, 'isMounted', !mounted));
  });
  const open = el('button', { disabled: !mounted }, 'Open');
  open.addEventListener('click', () => post('selectShare', shareWith(share, 'isMounted', mounted)));
  const isNfs = String(share.connectionType || '').toLowerCase() === 'nfs';
  const facts = [mounted ? 'mounted' : 'not mounted'];
  if (isNfs && share.mountPath) {
    facts.push('export ' + String(share.mountPath));
  }
  const autoMountLabel = el('label', { className: autoMountOffered ? '' : 'disabled' }, autoMount, 'Mount at start-up');
  if (!autoMountOffered) {
    autoMountLabel.title = 'Mount the share first';
  }
  const spotlightLabel = el('label', { className: spotlight.disabled ? 'disabled' : '' }, spotlight, 'Spotlight');

  return el('li', { className: mounted ? 'card mounted' : 'card' },
    el('div', { className: 'card-title' },
      el('span', {}, String(share.name || '')),
      el('span', { className: 'tag' }, String(share.connectionType || '').toUpperCase())),
    el('div', { className: 'card-facts' }, facts.join(' \u00b7 ')),
    el('div', { className: 'row' }, mountButton, open),
    el('div', { className: 'row' }, autoMountLabel, spotlightLabel),
    autoMountOffered ? null : el('div', { className: 'hint' }, 'Mount the share first'));
}

// ---------------------------------------------------------------------------------------------
// Settings, advanced settings and remote access

function overridesBody() {
  return {
    serverIpAddressOverride: $('override-server-ip').value.trim(),
    // The server id is not offered: the overrides apply the server address and netmask.
    serverIdOverride: String((state.appData && state.appData.serverIdOverride) || '250'),
    serverIpIdOverrideType: 'serverIp',
    netmaskOverride: $('override-netmask').value.trim(),
  };
}

function resetOverrides() {
  $('override-server-ip').value = '0.0.0.0';
  $('override-netmask').value = '255.255.255.0';
  post('resetServerOverrides', overridesBody());
}

function showRemoteAccess(status) {
  if (typeof status.isInstalled === 'boolean') {
    state.zeroTierInstalled = status.isInstalled;
    setText('zt-installed', status.isInstalled ? 'yes' : 'no');
    $('zt-install').disabled = status.isInstalled;
    $('zt-uninstall').disabled = !status.isInstalled;
    updateNetworkButtons();
  }
  if (status.hostId !== undefined) {
    setText('zt-host', status.hostId);
  }
  if (status.networkId !== undefined) {
    setText('zt-network', status.networkId);
  }
  if (status.status !== undefined) {
    setText('zt-status', status.status);
  }
}

function networkId() {
  return $('zt-network-id').value.trim();
}

// Join and leave need the client, and a network id of 16 hexadecimal digits.
function updateNetworkButtons() {
  const usable = state.zeroTierInstalled === true && /^[0-9a-fA-F]{16}$/.test(networkId());
  $('zt-join').disabled = !usable;
  $('zt-leave').disabled = !usable;
}

// ---------------------------------------------------------------------------------------------
// Wiring

function on(id, event, handler) {
  $(id).addEventListener(event, handler);
}

function wire() {
  for (const tab of document.querySelectorAll('.tabs button')) {
    tab.addEventListener('click', () => showView(tab.dataset.view, true));
  }
  on('quit', 'click', () => post('closeBtnPressed'));

  on('find-servers', 'click', () => post('getServices'));
  on('connect-form', 'submit', connect);
  on('connect-cancel', 'click', hideConnectForm);
  on('manual-form', 'submit', runManualSetup);
  on('refresh-interfaces', 'click', () => post('getNetworkInterfaces'));
  on('network-preferences', 'click', () => post('openNetworkPreferences'));
  $('manual-setup').addEventListener('toggle', () => {
    if ($('manual-setup').open) {
      post('getNetworkInterfaces');
    }
  });

  on('refresh-shares', 'click', () => post('getShares'));

  for (const input of document.querySelectorAll('.switches input[data-message]')) {
    input.addEventListener('change', () => post(input.dataset.message, input.checked));
  }

  on('overrides-form', 'submit', (event) => {
    event.preventDefault();
    post('saveServerOverrides', overridesBody());
  });
  on('overrides-reset', 'click', resetOverrides);

  // An installation waits for a download and the administrator's password.
  on('zt-install', 'click', () => {
    raiseLoader('Installing remote access', 'Please follow the system prompts…', kSetupLimitMs);
    post('installZeroTier');
  });
  on('zt-uninstall', 'click', () => {
    raiseLoader('Removing remote access', 'Please follow the system prompts…', kSetupLimitMs);
    post('uninstallZeroTier');
  });
  on('zt-refresh', 'click', () => {
    pendingStatusRequests += 1;
    raiseLoader('Checking remote access', '');
    post('getRemoteAccessStatus');
  });
  on('zt-network-id', 'input', updateNetworkButtons);
  on('zt-form', 'submit', (event) => {
    event.preventDefault();
    if (!$('zt-join').disabled) {
      raiseLoader('Joining', networkId());
      post('connectToZeroTierNetwork', { networkId: networkId() });
    }
  });
  on('zt-leave', 'click', () => {
    if (!$('zt-leave').disabled) {
      raiseLoader('Leaving', networkId());
      post('disconnectFromZeroTierNetwork', { networkId: networkId() });
    }
  });

  on('log-refresh', 'click', () => post('getDebugLog'));
  on('log-clear', 'click', () => post('clearDebugLog'));

  on('check-updates', 'click', () => post('checkForUpdates'));
  on('goto-updates', 'click', () => post('gotoUpdates'));
  on('goto-manager', 'click', () => post('gotoVessamontManager'));
  on('goto-media', 'click', () => post('gotoVessamontMedia'));
  on('goto-support', 'click', () => post('gotoSupportPortal'));
  on('goto-tutorials', 'click', () => post('gotoVideoTutorials'));
  on('goto-chat', 'click', () => post('gotoChat'));
  // Outside addresses open in the user's browser through the application.
  document.addEventListener('click', (event) => {
    const link = event.target.closest && event.target.closest('a.app-url');
    if (link) {
      event.preventDefault();
      post('openAppUrl', link.href);
    }
  });

  window.addEventListener('online', () => post('isConnectedToInternet'));
  window.addEventListener('offline', () => post('isConnectedToInternet'));
}

wire();
renderServices();
renderShares();
post('isConnectedToInternet');
// The start-up run asks for the server list once it exists; until then the page asks itself.
post('getServices');
post('log', 'front end loaded');
