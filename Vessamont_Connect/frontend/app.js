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
  // Whether any server list has arrived yet.
  servicesListed: false,
  shares: [],
  networkInterfaces: [],
  appData: null,
  connectTarget: null,
  // The configuration engine's server-found flag as last told (none: not told yet).
  engineFound: null,
  internetUp: null,
  // Whether this build can install remote access (none: not told yet).
  installPinned: null,
  // The network settings programs: { available, programs } (none: not told yet).
  networkSettings: null,
  // The overrides form waits for its answer (a notice or an error).
  overridesPending: false,
};

function showView(viewId, tell) {
  for (const tab of document.querySelectorAll('.tabs [role="tab"]')) {
    const selected = tab.dataset.view === viewId;
    tab.classList.toggle('active', selected);
    tab.setAttribute('aria-selected', selected ? 'true' : 'false');
    tab.tabIndex = selected ? 0 : -1;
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
const kNoticeMs = 5000;

// A notice: its first line is the message, further lines are shown under it. Errors stay until
// they are closed (they say what to do next); information goes away by itself.
function notice(text, isError) {
  const lines = String(text).split('\n');
  const detail = lines.slice(1).join('\n').trim();
  const body = el('span', { className: 'text' }, lines[0], detail ? el('span', { className: 'detail' }, detail) : null);
  const close = el('button', { className: 'icon', 'aria-label': 'Close message', title: 'Close' }, '\u2715');
  const item = el('div', { className: isError ? 'notice error' : 'notice', role: isError ? 'alert' : 'status' }, body, close);
  const remove = () => item.remove();
  close.addEventListener('click', remove);
  const box = $('notices');
  box.appendChild(item);
  while (box.children.length > kMaxNotices) {
    box.firstChild.remove();
  }
  if (!isError) {
    setTimeout(remove, kNoticeMs);
  }
  return item;
}

// The overlay also goes up for requests of this page; the application lowers it when it answers.
// Should no answer come, it does not stay up for ever.
let loaderTimer = 0;
const kLoaderLimitMs = 120000;
// The start-up run shows its steps and never lowers the overlay itself: the share list it ends with
// does.
let loaderIsStartup = false;

function raiseLoader(title, message, limitMs) {
  loaderIsStartup = false;
  $('loader-title').textContent = title || '';
  $('loader-message').textContent = message || '';
  $('loader').classList.remove('hidden');
  clearTimeout(loaderTimer);
  loaderTimer = setTimeout(() => {
    lowerLoader();
    notice('No answer from the application.', true);
  }, limitMs || kLoaderLimitMs);
}

function lowerLoader() {
  clearTimeout(loaderTimer);
  $('loader').classList.add('hidden');
}

function loaderIsUp() {
  return !$('loader').classList.contains('hidden');
}

// ---------------------------------------------------------------------------------------------
// Busy controls: a button that sent a request says so until its answer comes.

const kBusyLimitMs = 60000;
const busyTimers = new Map();

function setBusy(id, busy) {
  const button = $(id);
  clearTimeout(busyTimers.get(id));
  busyTimers.delete(id);
  if (busy) {
    if (button.dataset.idleText === undefined) {
      button.dataset.idleText = button.textContent;
    }
    button.textContent = button.dataset.busyText || button.dataset.idleText;
    button.setAttribute('aria-busy', 'true');
    button.setAttribute('aria-disabled', 'true');
    // An answer that never comes does not leave the button busy.
    busyTimers.set(id, setTimeout(() => {
      setBusy(id, false);
      updateStatus();
    }, kBusyLimitMs));
  } else {
    if (button.dataset.idleText !== undefined) {
      button.textContent = button.dataset.idleText;
    }
    button.removeAttribute('aria-busy');
    button.removeAttribute('aria-disabled');
  }
}

function isBusy(id) {
  return $(id).getAttribute('aria-busy') === 'true';
}

// A click on a busy or unavailable button does nothing; otherwise the button is busy and posts.
function busyRequest(id, name, body) {
  if (isBusy(id) || $(id).disabled) {
    return;
  }
  setBusy(id, true);
  post(name, body);
}

// ---------------------------------------------------------------------------------------------
// Set-up requests. They run one after the other in the application, each for minutes at worst
// (system prompts, pings); a request may wait behind another, and answers come in that order.

const kSetupLimitMs = 600000;
const pendingSetups = [];
let setupTimer = 0;

function startSetup(entry) {
  pendingSetups.push(entry);
  if (pendingSetups.length === 1) {
    armSetupTimer();
  }
  showSetupProgress();
}

function armSetupTimer() {
  clearTimeout(setupTimer);
  setupTimer = setTimeout(() => {
    pendingSetups.length = 0;
    showSetupProgress();
    lowerLoader();
    notice('No answer from the application.\nThe set-up may still be running: look at the Log tab, then try again.', true);
  }, kSetupLimitMs);
}

// The answer of the oldest set-up request; the next one's wait starts.
function setupAnswered() {
  const entry = pendingSetups.shift();
  if (pendingSetups.length > 0) {
    armSetupTimer();
  } else {
    clearTimeout(setupTimer);
  }
  showSetupProgress();
  return entry || {};
}

// The manual set-up shows the overlay; a connect or disconnect marks its server's card.
function showSetupProgress() {
  const running = pendingSetups[0];
  const waiting = pendingSetups.length - 1;
  const more = waiting <= 0 ? '' : waiting === 1 ? ' One more request waits.' : ` ${waiting} more requests wait.`;
  if (running && running.kind === 'manual') {
    raiseLoader('Manual set-up', 'Configuring the network service. Please follow the system prompts: the network change, then the hosts file.' + more, kSetupLimitMs);
  } else if (!loaderIsStartup && $('loader-title').textContent === 'Manual set-up') {
    lowerLoader();
  }
  setBusy('manual-submit', pendingSetups.some((item) => item.kind === 'manual'));
  renderServices();
  updateStatus();
}

function setupFor(serial) {
  return pendingSetups.find((item) => item.serial && item.serial === serial && item.kind !== 'manual');
}

// ---------------------------------------------------------------------------------------------
// Status: the server pill follows every list and every set-up answer.

function anyServerConnected() {
  return state.services.some((server) => server.isConnected === true) || state.engineFound === true;
}

function serverStatus() {
  const running = pendingSetups[0];
  if (running) {
    return { state: 'busy', text: running.kind === 'disconnect' ? 'Server: disconnecting…' : 'Server: connecting…' };
  }
  if (anyServerConnected()) {
    return { state: 'yes', text: 'Server: connected' };
  }
  if (state.services.length > 0) {
    return { state: 'found', text: 'Server: found' };
  }
  // The first search is not over yet: nothing is known to be missing.
  if (!state.servicesListed && isBusy('find-servers')) {
    return { state: 'busy', text: 'Server: searching…' };
  }
  if (state.servicesListed || state.engineFound === false) {
    return { state: 'no', text: 'Server: not found' };
  }
  return { state: 'unknown', text: 'Server: unknown' };
}

function updateStatus() {
  const server = serverStatus();
  const pill = $('server-status');
  pill.dataset.state = server.state;
  pill.textContent = server.text;

  // The default-route check: no alarm while a server is connected (a direct cable has no route).
  const internet = $('internet-status');
  if (state.internetUp === null) {
    internet.dataset.state = 'unknown';
    internet.textContent = 'Internet: unknown';
  } else if (state.internetUp) {
    internet.dataset.state = 'yes';
    internet.textContent = 'Internet: online';
  } else {
    internet.dataset.state = anyServerConnected() ? 'quiet' : 'no';
    internet.textContent = 'Internet: offline';
  }

  // The server's pages need a connected server.
  const connected = anyServerConnected();
  for (const control of document.querySelectorAll('.needs-server')) {
    if (control.tagName === 'A') {
      control.setAttribute('aria-disabled', connected ? 'false' : 'true');
    } else {
      control.disabled = !connected;
    }
  }
  $('help-server-hint').classList.toggle('hidden', connected);
}

// ---------------------------------------------------------------------------------------------
// Fields: a refused field is marked where it is, with its error.

const fieldsByError = {
  'Server Ip Address is invalid': { connect: 'connect-server-ip', manual: 'manual-server-ip', overrides: 'override-server-ip' },
  'Client Ip Address is invalid': { connect: 'connect-client-ip', manual: 'manual-ip' },
  'Netmask is invalid': { connect: 'connect-netmask', manual: 'manual-netmask', overrides: 'override-netmask' },
  'Port number is invalid': { manual: 'manual-port' },
};

function markField(id, message) {
  const input = $(id);
  const error = $(id + '-error');
  input.setAttribute('aria-invalid', 'true');
  error.textContent = message;
  error.classList.remove('hidden');
}

function clearFields(form) {
  for (const input of form.querySelectorAll('[aria-invalid]')) {
    input.removeAttribute('aria-invalid');
  }
  for (const error of form.querySelectorAll('.field-error')) {
    error.textContent = '';
    error.classList.add('hidden');
  }
}

const ipv4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function isAddress(text) {
  const parts = ipv4.exec(text);
  return Boolean(parts) && parts.slice(1).every((part) => Number(part) <= 255);
}

function octets(text) {
  const parts = ipv4.exec(String(text || ''));
  return parts ? parts.slice(1).map(Number) : null;
}

// Whether two addresses share the network of the mask.
function sameNetwork(a, b, mask) {
  const x = octets(a);
  const y = octets(b);
  const m = octets(mask) || [255, 255, 255, 0];
  return Boolean(x && y) && x.every((value, index) => (value & m[index]) === (y[index] & m[index]));
}

// The address this computer should have toward a server: the address one of its network services
// already has on the server's network, else the server's network with host 25, the direct link's
// number for a computer.
function impliedClientAddress(serverAddress, netmask) {
  if (!isAddress(serverAddress)) {
    return '';
  }
  for (const item of state.networkInterfaces) {
    const address = String(item.ipAddress || '');
    if (isAddress(address) && address !== serverAddress && sameNetwork(address, serverAddress, netmask)) {
      return address;
    }
  }
  const parts = octets(serverAddress);
  if (parts[3] === 25 || String(netmask || '255.255.255.0') !== '255.255.255.0') {
    return '';
  }
  return `${parts[0]}.${parts[1]}.${parts[2]}.25`;
}

// ---------------------------------------------------------------------------------------------
// Functions the application calls

function didFindServer(found) {
  state.engineFound = Boolean(found);
  updateStatus();
}

function setIsConnectedToInternet(text) {
  state.internetUp = text === 'true';
  updateStatus();
}

// The notice a running manual set-up ends with is folded into its answer.
function showNotification(jsonText) {
  const value = parseArgument('showNotification', jsonText);
  if (!value) {
    return;
  }
  if (typeof value.message === 'string') {
    if (state.overridesPending) {
      state.overridesPending = false;
      clearFields($('overrides-form'));
    }
    notice(value.message, false);
  } else if (typeof value.code === 'string') {
    const running = pendingSetups[0];
    if (running && running.kind === 'manual' && value.code.startsWith('NOTE_MANUAL_SETUP_')) {
      running.code = value.code;
      if (value.code !== 'NOTE_MANUAL_SETUP_COMPLETE') {
        return;
      }
    }
    notice(noticeTexts[value.code] || value.code, false);
  }
}

// A refusal of a field is kept for the request's answer, which reports it once, at its field.
function showError(text) {
  const message = String(text);
  const fields = fieldsByError[message];
  const running = pendingSetups[0];
  if (fields && running && fields[running.kind === 'manual' ? 'manual' : 'connect'] && !running.refusal) {
    running.refusal = message;
    return;
  }
  if (fields && fields.overrides && state.overridesPending) {
    state.overridesPending = false;
    clearFields($('overrides-form'));
    markField(fields.overrides, message);
  }
  notice(message, true);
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
  // A running manual set-up keeps its overlay.
  if (pendingSetups.some((item) => item.kind === 'manual')) {
    showSetupProgress();
  }
}

function setServices(jsonText) {
  const list = parseArgument('setServices', jsonText);
  if (!Array.isArray(list)) {
    return;
  }
  state.services = list.filter((item) => item && typeof item === 'object');
  state.servicesListed = true;
  setBusy('find-servers', false);
  renderServices();
  updateStatus();
}

function serviceDiscoveryFailed() {
  state.services = [];
  state.servicesListed = true;
  setBusy('find-servers', false);
  renderServices();
  $('servers-empty').textContent = 'No server was found. Check the cable or try the manual set-up.';
  updateStatus();
}

// Marks the listed server of the request as connected or not, until the next list says.
function markListed(serial, connected) {
  for (const server of state.services) {
    if (serial && server.serial === serial) {
      server.isConnected = connected;
    }
  }
}

function describeService(name) {
  return name ? `“${name}”` : 'the selected network service';
}

// What the failed connect had asked for, what was answered, and what to try next.
function connectFailureText(entry) {
  if (!entry.kind) {
    return 'Could not connect to the server.';
  }
  if (entry.refusal) {
    return `Could not connect to the server: ${entry.refusal}.\nNothing was changed. Correct the marked field, then Connect again.`;
  }
  const sent = entry.sent || {};
  if (entry.kind === 'remote') {
    return `Could not connect to the server.\nThe server at ${sent.serverIpAddress || 'its address'} did not answer over the remote link. `
      + 'Check on the Advanced tab that remote access has joined the network, then try again.';
  }
  const how = sent.useDhcp
    ? `${describeService(sent.service)} was set to get its address by DHCP`
    : `This computer's address ${sent.clientIpAddress} (netmask ${sent.netmaskOverride}) was set on ${describeService(sent.service)}`;
  return `Could not connect to the server.\n${how} and the hosts file was updated, unless a system prompt was cancelled; `
    + `then the server at ${sent.serverIpAddress} did not answer.\n`
    + 'Check that the server is on and its cable is plugged into this computer, then Connect again. '
    + 'If it still fails, try the manual set-up with the User Number from the server.';
}

function onConnectServiceComplete() {
  const entry = setupAnswered();
  state.engineFound = true;
  // The connected server keeps its card until the next list says otherwise.
  if (entry.server && entry.serial && !state.services.some((server) => server.serial === entry.serial)) {
    state.services.push(Object.assign({}, entry.server));
  }
  markListed(entry.serial, true);
  renderServices();
  updateStatus();
  notice('Connected to the server.', false);
}

function onConnectServiceFailed() {
  const entry = setupAnswered();
  state.engineFound = false;
  markListed(entry.serial, false);
  renderServices();
  updateStatus();
  if (entry.refusal && entry.server) {
    showConnectForm(entry.server, entry.sent);
    const field = fieldsByError[entry.refusal].connect;
    markField(field, entry.refusal);
    $(field).focus();
  }
  notice(connectFailureText(entry), true);
}

function onDisconnectServiceComplete() {
  const entry = setupAnswered();
  state.engineFound = false;
  markListed(entry.serial, false);
  renderServices();
  updateStatus();
  notice('Disconnected from the server.', false);
}

function onDisconnectServiceFailed() {
  const entry = setupAnswered();
  updateStatus();
  notice(entry.refusal
    ? `Could not disconnect from the server: ${entry.refusal}.\nNothing was changed.`
    : 'Could not disconnect from the server.\nThe hosts file could not be changed, or its system prompt was cancelled. Try again.', true);
}

function onManualSetupComplete(found) {
  setupAnswered();
  state.engineFound = Boolean(found);
  updateStatus();
}

function manualFailureText(entry) {
  if (!entry.kind) {
    return 'Manual set-up failed.';
  }
  if (entry.refusal) {
    return `Manual set-up failed: ${entry.refusal}.\nNothing was changed. Correct the marked field, then run the set-up again.`;
  }
  const sent = entry.sent || {};
  let how;
  if (sent.networkInterfaceType === 'direct') {
    how = `This computer's address 172.27.${sent.directPortNumber}.25 (User Number ${sent.directPortNumber}) was set on ${describeService(sent.service)}`;
  } else if (sent.networkInterfaceType === 'ipAddress') {
    how = `This computer's address ${sent.ipAddress} was set on ${describeService(sent.service)}`;
  } else {
    how = `${describeService(sent.service)} was set to get its address by DHCP`;
  }
  const server = sent.serverIpOverride ? `the server at ${sent.serverIpOverride}` : 'the server';
  if (entry.code !== 'NOTE_MANUAL_SETUP_FAILED_NO_SERVER') {
    return 'Manual set-up failed.\nThe network service could not be set up. Check that it is listed (Refresh services), then try again.';
  }
  return `Manual set-up finished, but the server did not answer.\n${how}, unless a system prompt was cancelled; then ${server} did not answer.\n`
    + 'Check the cable and the User Number shown on the server, then run the set-up again.';
}

function onManualSetupFailed() {
  const entry = setupAnswered();
  state.engineFound = false;
  updateStatus();
  if (entry.refusal) {
    const field = fieldsByError[entry.refusal].manual;
    $('manual-setup').open = true;
    markField(field, entry.refusal);
    $(field).focus();
  }
  notice(manualFailureText(entry), true);
}

function onAutoSetupFailed() {
  setupAnswered();
  state.engineFound = false;
  updateStatus();
}

function onGetServiceWithSerial(jsonText) {
  const record = parseArgument('onGetServiceWithSerial', jsonText);
  if (!record || typeof record !== 'object') {
    return;
  }
  if (typeof record.serverIpAddress === 'string' && isAddress(record.serverIpAddress) && record.serverIpAddress !== '0.0.0.0') {
    $('connect-server-ip').value = record.serverIpAddress;
  }
  if (typeof record.clientIpAddress === 'string' && isAddress(record.clientIpAddress)) {
    $('connect-client-ip').value = record.clientIpAddress;
  }
  if (typeof record.netmaskOverride === 'string' && record.netmaskOverride !== '') {
    $('connect-netmask').value = record.netmaskOverride;
  }
  if (typeof record.useDhcp === 'boolean') {
    $('connect-dhcp').checked = record.useDhcp;
    updateConnectFields();
  }
  if (record.selectedInterface && typeof record.selectedInterface.name === 'string') {
    const wanted = record.selectedInterface.name;
    if ([...$('connect-interface').options].some((option) => option.value === wanted)) {
      $('connect-interface').value = wanted;
    }
  }
  fillImpliedClientAddress();
}

function serviceLabel(item) {
  const name = String(item.serviceName || '') || 'Unnamed service';
  const address = String(item.ipAddress || '');
  return isAddress(address) ? `${name} (${address})` : `${name} — no address yet`;
}

function setNetworkInterfaces(jsonText) {
  const list = parseArgument('setNetworkInterfaces', jsonText);
  setBusy('refresh-interfaces', false);
  if (!Array.isArray(list)) {
    return;
  }
  // The selection follows its service: by name, or by address when the service was renamed.
  const before = state.networkInterfaces[Number($('manual-interface').value)];
  state.networkInterfaces = list.filter((item) => item && typeof item === 'object');
  const options = state.networkInterfaces.map((item, index) => el('option', { value: String(index) }, serviceLabel(item)));
  replaceChildren($('manual-interface'), options);
  if (before) {
    let index = state.networkInterfaces.findIndex((item) => item.serviceName === before.serviceName);
    if (index < 0 && isAddress(String(before.ipAddress || ''))) {
      index = state.networkInterfaces.findIndex((item) => item.ipAddress === before.ipAddress);
    }
    if (index >= 0) {
      $('manual-interface').value = String(index);
    }
  }
  $('manual-interface-empty').classList.toggle('hidden', state.networkInterfaces.length > 0);
  $('manual-interface').disabled = state.networkInterfaces.length === 0;
  fillImpliedClientAddress();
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

function showNetworkSettings(value) {
  if (!value || typeof value !== 'object' || typeof value.available !== 'boolean') {
    return;
  }
  const programs = Array.isArray(value.programs) ? value.programs.map(String).filter(Boolean) : [];
  state.networkSettings = { available: value.available, programs };
  const button = $('network-preferences');
  const why = $('network-preferences-why');
  button.disabled = !value.available;
  why.classList.toggle('hidden', value.available);
  why.textContent = value.available ? '' : 'Network settings… is unavailable: no network settings program is installed'
    + (programs.length > 0 ? ` (looked for ${programs.join(' and ')})` : '')
    + '. Install one, or name another in VESSAMONT_NETWORK_SETTINGS.';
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
  updateManualFields();
  if (typeof data.zeroTierNetworkId === 'string') {
    $('zt-network-id').value = data.zeroTierNetworkId;
    updateNetworkButtons();
  }
  showNetworkSettings(data.networkSettings);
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
  updateStatus();
  setBusy('find-servers', true);
  post('getServices');
  post('getNetworkInterfaces');
}

function setShares(jsonText) {
  const list = parseArgument('setShares', jsonText);
  setBusy('refresh-shares', false);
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

function onRemoteAccessStatus(jsonText) {
  setBusy('zt-refresh', false);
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
  notice('Remote access could not be installed.\nSee the Log tab for the step that failed.', true);
}

function onZeroTierUninstallSuccess() {
  lowerLoader();
  notice('Remote access was removed.', false);
  post('getRemoteAccessStatus');
}

function onZeroTierUninstallError() {
  lowerLoader();
  notice('Remote access could not be removed.\nSee the Log tab for the step that failed.', true);
}

function onZeroTierConnectSuccess(status) {
  lowerLoader();
  setText('zt-status', status);
  setText('zt-network', $('zt-network-id').value);
  notice('Joined the remote network.', false);
}

function onZeroTierConnectError() {
  lowerLoader();
  notice('Could not join the remote network.\nCheck the network id and that remote access runs, then try again.', true);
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
  setBusy('log-refresh', false);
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
  // A server whose request runs keeps its card, also when a list without it arrives meanwhile.
  const shown = state.services.slice();
  for (const entry of pendingSetups) {
    if (entry.server && entry.serial && !shown.some((server) => server.serial === entry.serial)) {
      shown.push(entry.server);
    }
  }
  const list = $('servers');
  $('servers-empty').classList.toggle('hidden', shown.length > 0);
  $('servers-empty').textContent = 'Looking for servers on the network…';
  replaceChildren(list, shown.map(serverCard));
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
  const running = setupFor(String(server.serial || ''));
  const anyRunning = pendingSetups.length > 0;

  const actions = [];
  if (running) {
    // Marked as busy until its answer comes; nothing else is offered meanwhile.
    const label = running.kind === 'disconnect' ? 'Disconnecting…' : 'Connecting…';
    actions.push(el('button', { 'aria-busy': 'true', 'aria-disabled': 'true' }, label));
  } else if (server.isConnected) {
    actions.push(el('button', { disabled: anyRunning, onclick: () => disconnect(server) }, 'Disconnect'));
    actions.push(el('button', { onclick: () => post('gotoVessamontManager') }, 'Manager'));
    actions.push(el('button', { onclick: () => post('gotoVessamontMedia') }, 'Media'));
  } else if (server.isRemote) {
    actions.push(el('button', { className: 'primary', disabled: anyRunning, onclick: () => connectRemote(server) }, 'Connect remotely'));
  } else {
    actions.push(el('button', { className: 'primary', disabled: anyRunning, onclick: () => showConnectForm(server) }, 'Connect…'));
  }
  let tag = server.isConnected ? 'connected' : server.isRemote ? 'remote' : '';
  let className = server.isConnected ? 'card connected' : 'card';
  if (running) {
    tag = running.kind === 'disconnect' ? 'disconnecting' : 'connecting';
    className = 'card connecting';
  }

  return el('li', { className, 'aria-busy': running ? 'true' : null },
    el('div', { className: 'card-title' },
      el('span', {}, server.displayName || server.name || 'Server'),
      el('span', { className: 'tag' }, tag)),
    el('div', { className: 'card-facts' }, facts),
    el('div', { className: 'card-facts' }, [addresses, space, server.uptime ? `up ${server.uptime}` : ''].filter(Boolean).join(' · ')),
    running ? el('div', { className: 'card-busy', role: 'status' }, running.message) : null,
    el('div', { className: 'row' }, actions));
}

function showConnectForm(server, sent) {
  state.connectTarget = server;
  clearFields($('connect-form'));
  $('connect-name').textContent = server.displayName || server.name || 'server';
  const interfaces = Array.isArray(server.interfaces) ? server.interfaces : [];
  const options = interfaces.map((item) =>
    el('option', { value: String(item.name || '') },
      item.localizedDisplayName && item.localizedDisplayName !== item.name
        ? `${item.localizedDisplayName} (${item.name})` : String(item.localizedDisplayName || item.name || 'Unnamed service')));
  if (options.length === 0) {
    options.push(el('option', { value: '' }, 'No network service of this computer leads to this server'));
  }
  replaceChildren($('connect-interface'), options);
  $('connect-interface').disabled = interfaces.length === 0;
  const ipv4List = Array.isArray(server.ipv4) ? server.ipv4 : [];
  const stored = typeof server.serverIpAddress === 'string' && isAddress(server.serverIpAddress) && server.serverIpAddress !== '0.0.0.0'
    ? server.serverIpAddress : '';
  $('connect-server-ip').value = sent ? sent.serverIpAddress : stored || ipv4List[0] || '';
  $('connect-client-ip').value = sent ? sent.clientIpAddress
    : typeof server.clientIpAddress === 'string' && isAddress(server.clientIpAddress) ? server.clientIpAddress : '';
  if (sent) {
    $('connect-netmask').value = sent.netmaskOverride;
  }
  $('connect-dhcp').checked = sent ? sent.useDhcp : server.useDhcp === true;
  updateConnectFields();
  $('connect-form').classList.remove('hidden');
  fillImpliedClientAddress();
  $('connect-server-ip').focus();
  if (server.serial && !sent) {
    post('getServiceWithSerial', String(server.serial));
  }
}

// An empty address field takes the address the server's network implies for this computer.
function fillImpliedClientAddress() {
  if ($('connect-form').classList.contains('hidden') || $('connect-client-ip').value.trim() !== '') {
    return;
  }
  $('connect-client-ip').value = impliedClientAddress($('connect-server-ip').value.trim(), $('connect-netmask').value.trim());
}

function updateConnectFields() {
  $('connect-client-ip-label').classList.toggle('hidden', $('connect-dhcp').checked);
}

function hideConnectForm() {
  const target = state.connectTarget;
  state.connectTarget = null;
  $('connect-form').classList.add('hidden');
  return target;
}

function connect(event) {
  event.preventDefault();
  const server = state.connectTarget;
  if (!server) {
    return;
  }
  const form = $('connect-form');
  clearFields(form);
  const sent = {
    serverIpAddress: $('connect-server-ip').value.trim(),
    clientIpAddress: $('connect-client-ip').value.trim(),
    netmaskOverride: $('connect-netmask').value.trim(),
    useDhcp: $('connect-dhcp').checked,
  };
  // The same checks the application makes, so an empty or mistyped field is marked at once.
  const problems = [];
  if (!isAddress(sent.serverIpAddress)) {
    problems.push(['connect-server-ip', sent.serverIpAddress === ''
      ? 'Type the server\u2019s address, four numbers separated by dots.' : 'Server Ip Address is invalid']);
  }
  if (!sent.useDhcp && !isAddress(sent.clientIpAddress)) {
    problems.push(['connect-client-ip', sent.clientIpAddress === ''
      ? 'Type this computer\u2019s address on the server\u2019s network, or use DHCP.' : 'Client Ip Address is invalid']);
  }
  if (problems.length > 0) {
    for (const [id, message] of problems) {
      markField(id, message);
    }
    $(problems[0][0]).focus();
    return;
  }
  const interfaces = Array.isArray(server.interfaces) ? server.interfaces : [];
  const selected = interfaces.find((item) => item.name === $('connect-interface').value) || interfaces[0] || {};
  sent.service = String(selected.localizedDisplayName || selected.name || '');
  hideConnectForm();
  startSetup({
    kind: 'connect',
    serial: String(server.serial || ''),
    server,
    sent,
    message: 'Setting up the link. Please follow the system prompts: the network change, then the hosts file.',
  });
  post('connectService', {
    serverIpAddress: sent.serverIpAddress,
    clientIpAddress: sent.clientIpAddress,
    netmaskOverride: sent.netmaskOverride,
    useDhcp: sent.useDhcp,
    selectedInterface: selected,
  });
}

function connectRemote(server) {
  const ipv4List = Array.isArray(server.ipv4) ? server.ipv4 : [];
  const serverIpAddress = String(server.serverIpAddress || ipv4List[0] || '');
  startSetup({
    kind: 'remote',
    serial: String(server.serial || ''),
    server,
    sent: { serverIpAddress },
    message: 'Setting up the remote link. Please follow the system prompt for the hosts file.',
  });
  post('connectRemoteService', { serverIpAddress });
}

function disconnect(server) {
  startSetup({
    kind: 'disconnect',
    serial: String(server.serial || ''),
    server,
    message: 'Disconnecting. Please follow the system prompt for the hosts file.',
  });
  post('disconnectService', {
    ipv4: Array.isArray(server.ipv4) ? server.ipv4.map(String) : [],
    serial: String(server.serial || ''),
  });
}

function manualType() {
  return document.querySelector('input[name="manual-type"]:checked').value;
}

// Only the fields the kind of connection uses are shown.
function updateManualFields() {
  const type = manualType();
  $('manual-port-label').classList.toggle('hidden', type !== 'direct');
  $('manual-port-hint').classList.toggle('hidden', type !== 'direct');
  $('manual-ip-label').classList.toggle('hidden', type !== 'ipAddress');
  const number = Math.trunc(Number($('manual-port').value));
  $('manual-port-echo').textContent = number >= 1 && number <= 255 ? String(number) : 'n';
}

function runManualSetup(event) {
  event.preventDefault();
  if (isBusy('manual-submit')) {
    return;
  }
  clearFields($('manual-form'));
  const type = manualType();
  const selected = state.networkInterfaces[Number($('manual-interface').value)] || {};
  const sent = {
    networkInterfaceType: type,
    selectedInterface: { serviceName: String(selected.serviceName || ''), ipAddress: String(selected.ipAddress || '') },
    directPortNumber: Math.trunc(Number($('manual-port').value) || 0),
    ipAddress: $('manual-ip').value.trim(),
    serverIpOverride: $('manual-server-ip').value.trim(),
    netmaskOverride: $('manual-netmask').value.trim(),
  };
  if (type === 'direct' && !(sent.directPortNumber >= 1 && sent.directPortNumber <= 255)) {
    markField('manual-port', 'The User Number is a number from 1 to 255.');
    $('manual-port').focus();
    return;
  }
  if (type === 'ipAddress' && !isAddress(sent.ipAddress)) {
    markField('manual-ip', 'Client Ip Address is invalid');
    $('manual-ip').focus();
    return;
  }
  startSetup({ kind: 'manual', sent: Object.assign({ service: sent.selectedInterface.serviceName }, sent) });
  post('runManualSetup', sent);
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

function sendOverrides(name) {
  clearFields($('overrides-form'));
  state.overridesPending = true;
  post(name, overridesBody());
}

function resetOverrides() {
  $('override-server-ip').value = '0.0.0.0';
  $('override-netmask').value = '255.255.255.0';
  sendOverrides('resetServerOverrides');
}

function showRemoteAccess(status) {
  if (typeof status.installScriptPinned === 'boolean') {
    state.installPinned = status.installScriptPinned;
  }
  if (typeof status.isInstalled === 'boolean') {
    state.zeroTierInstalled = status.isInstalled;
    setText('zt-installed', status.isInstalled ? 'yes' : 'no');
    $('zt-uninstall').disabled = !status.isInstalled;
    updateNetworkButtons();
  }
  // Without a pinned install script the installation cannot work: it is not offered.
  const unpinned = state.installPinned === false && state.zeroTierInstalled !== true;
  $('zt-install').disabled = state.zeroTierInstalled !== false || unpinned;
  $('zt-install-why').classList.toggle('hidden', !unpinned);
  $('zt-install-why').textContent = unpinned
    ? 'This build cannot install remote access: whoever builds it must set VESSAMONT_ZEROTIER_INSTALL_SHA256 to the install script\u2019s digest.'
    : '';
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
// Keyboard

// Escape closes what is open in the page, one thing at a time; with nothing open it is left to the
// window, which closes the popover.
function onEscape(event) {
  if (event.key !== 'Escape' || event.defaultPrevented) {
    return;
  }
  if (!$('connect-form').classList.contains('hidden')) {
    const target = hideConnectForm();
    event.preventDefault();
    const card = target && [...$('servers').querySelectorAll('.card')].find((item) =>
      item.querySelector('.card-title span').textContent === (target.displayName || target.name || 'Server'));
    const button = card && card.querySelector('button');
    if (button) {
      button.focus();
    }
    return;
  }
  const notices = $('notices');
  if (notices.lastElementChild) {
    notices.lastElementChild.remove();
    event.preventDefault();
    return;
  }
  if ($('manual-setup').open && $('manual-setup').contains(document.activeElement)) {
    $('manual-setup').open = false;
    $('manual-setup').querySelector('summary').focus();
    event.preventDefault();
  }
}

// The tab list: arrows move between the tabs, Home and End go to the ends.
function onTabKey(event) {
  const tabs = [...document.querySelectorAll('.tabs [role="tab"]')];
  const index = tabs.indexOf(event.target);
  if (index < 0) {
    return;
  }
  let next = -1;
  if (event.key === 'ArrowRight') {
    next = (index + 1) % tabs.length;
  } else if (event.key === 'ArrowLeft') {
    next = (index + tabs.length - 1) % tabs.length;
  } else if (event.key === 'Home') {
    next = 0;
  } else if (event.key === 'End') {
    next = tabs.length - 1;
  }
  if (next >= 0) {
    event.preventDefault();
    tabs[next].focus();
    showView(tabs[next].dataset.view, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Wiring

function on(id, event, handler) {
  $(id).addEventListener(event, handler);
}

function wire() {
  for (const tab of document.querySelectorAll('.tabs [role="tab"]')) {
    tab.addEventListener('click', () => showView(tab.dataset.view, true));
  }
  $('tab-home').parentElement.addEventListener('keydown', onTabKey);
  document.addEventListener('keydown', onEscape);
  on('quit', 'click', () => post('closeBtnPressed'));

  on('find-servers', 'click', () => busyRequest('find-servers', 'getServices'));
  on('connect-form', 'submit', connect);
  on('connect-cancel', 'click', hideConnectForm);
  on('connect-dhcp', 'change', updateConnectFields);
  on('connect-server-ip', 'change', fillImpliedClientAddress);
  on('manual-form', 'submit', runManualSetup);
  on('manual-form', 'change', updateManualFields);
  on('manual-port', 'input', updateManualFields);
  on('refresh-interfaces', 'click', () => busyRequest('refresh-interfaces', 'getNetworkInterfaces'));
  on('network-preferences', 'click', () => {
    if (!$('network-preferences').disabled) {
      post('openNetworkPreferences');
    }
  });
  $('manual-setup').addEventListener('toggle', () => {
    if ($('manual-setup').open && !isBusy('refresh-interfaces')) {
      busyRequest('refresh-interfaces', 'getNetworkInterfaces');
    }
  });

  on('refresh-shares', 'click', () => busyRequest('refresh-shares', 'getShares'));

  for (const input of document.querySelectorAll('.switches input[data-message]')) {
    input.addEventListener('change', () => post(input.dataset.message, input.checked));
  }

  on('overrides-form', 'submit', (event) => {
    event.preventDefault();
    sendOverrides('saveServerOverrides');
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
  on('zt-refresh', 'click', () => busyRequest('zt-refresh', 'getRemoteAccessStatus'));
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

  on('log-refresh', 'click', () => busyRequest('log-refresh', 'getDebugLog'));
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
      if (link.getAttribute('aria-disabled') !== 'true') {
        post('openAppUrl', link.href);
      }
    }
  });

  window.addEventListener('online', () => post('isConnectedToInternet'));
  window.addEventListener('offline', () => post('isConnectedToInternet'));
}

wire();
renderServices();
renderShares();
updateManualFields();
updateStatus();
document.body.classList.remove('page-loading');
post('isConnectedToInternet');
// The start-up run asks for the server list once it exists; until then the page asks itself.
setBusy('find-servers', true);
updateStatus();
post('getServices');
post('log', 'front end loaded');
