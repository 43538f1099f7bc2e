// Asks for the server list and reports every list that comes back through the "log" message, as
// one JSON line per list (JSON keeps line breaks and quotes of the values escaped on that line).
'use strict';

const post = (name, body) => window.webkit.messageHandlers[name].postMessage(body);

window.setServices = (text) => {
  let list;
  try {
    list = JSON.parse(text);
  } catch (error) {
    post('log', 'setServices unparsable ' + JSON.stringify(text));
    return;
  }
  const servers = list.map((server) => ({
    name: server.name,
    displayName: server.displayName,
    serial: server.serial,
    uptime: server.uptime,
    totalSpace: server.totalSpace,
    freeSpace: server.freeSpace,
    usedSpace: server.usedSpace,
    hostName: server.hostName,
    ipv4: server.ipv4,
    keys: Object.keys(server).length,
  }));
  servers.sort((a, b) => (a.name < b.name ? -1 : 1));
  post('log', 'setServices ' + JSON.stringify(servers));
};
window.serviceDiscoveryFailed = () => post('log', 'serviceDiscoveryFailed');

post('getServices', null);
post('log', 'discovery page loaded');
