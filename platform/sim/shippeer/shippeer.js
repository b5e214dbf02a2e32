#!/usr/bin/env node
// A SHIP peer acting as an energy manager, for the charging station's tests. Written from the
// SHIP and SPINE wire forms alone (node TLS and npm ws), so that it checks the station's stack
// rather than mirroring it.
//
//   shippeer.js --cert <PEM> --key <PEM> (--serve <port> | --connect <wss url> | --browse)
//               [--trust <ski>[,<ski>...]] [--id <SHIP id>] [--device <SPINE device>]
//               [--announce <instance>] [--fault <fault>] [--no-read]
//
// Every event is one JSON line on stdout ({"event": ...}); a client exits when its connection
// ends, a server serves on. Commands are JSON lines on stdin (to the latest connection):
//   {"cmd":"read","entity":[1],"feature":1,"function":"<name>"}   read from the remote device
//   {"cmd":"send","datagram":{...}}                              a datagram as given
//   {"cmd":"raw","type":1,"text":"..."}                          SHIP bytes as given
//   {"cmd":"close"}   announce the end      {"cmd":"silent"}   stop answering pings
//   {"cmd":"close","reconnect":true}   announce the end and, on the confirmation, connect again
//                     at once, leaving the old connection unread (its end is not awaited)
//   {"cmd":"exit"}
// Faults (--fault): no-cert, no-subprotocol, bad-first-byte, bad-json, stop-after-hello,
// oversized, bad-spine, silent.

'use strict';

const crypto = require('crypto');
const fs = require('fs');
const https = require('https');
const readline = require('readline');
const { spawn } = require('child_process');
const { WebSocket, WebSocketServer } = require('ws');

const options = parseArguments(process.argv.slice(2));
const ownCertificate = options.cert ? fs.readFileSync(options.cert) : null;
const ownKey = options.key ? fs.readFileSync(options.key) : null;
const ownSki = ownCertificate ? skiOf(new crypto.X509Certificate(ownCertificate).raw) : '';
const trusted = new Set((options.trust || '').split(',').filter(Boolean).map((s) => s.toLowerCase()));
const shipId = options.id || 'HEMS-Test-1';
const device = options.device || 'd:_i:47110_HEMS-1';
const fault = options.fault || '';

function parseArguments(args) {
  const out = {};
  for (let i = 0; i < args.length; ++i) {
    const name = args[i].replace(/^--/, '');
    if (name === 'browse' || name === 'no-read') out[name] = true;
    else out[name] = args[++i];
  }
  return out;
}

function emit(event, fields = {}) {
  process.stdout.write(JSON.stringify({ event, ...fields }) + '\n');
}

// SKI: SHA-1 of the subject public key's bits (the BIT STRING of SubjectPublicKeyInfo).
function skiOf(certificateDer) {
  const spki = new crypto.X509Certificate(certificateDer).publicKey.export({ type: 'spki', format: 'der' });
  let offset = 0;
  const readHeader = () => {
    const tag = spki[offset++];
    let length = spki[offset++];
    if (length & 0x80) {
      let count = length & 0x7f;
      length = 0;
      while (count--) length = length * 256 + spki[offset++];
    }
    return { tag, length };
  };
  readHeader(); // SubjectPublicKeyInfo
  const algorithm = readHeader();
  offset += algorithm.length;
  const bits = readHeader();
  return crypto.createHash('sha1').update(spki.subarray(offset + 1, offset + bits.length)).digest('hex');
}

// ---- SPINE, written by hand in the array-of-members form ----

function member(list, name) {
  if (!Array.isArray(list)) return undefined;
  for (const item of list) if (item && typeof item === 'object' && name in item) return item[name];
  return undefined;
}

function address(addr) {
  const out = [];
  if (addr.device) out.push({ device: addr.device });
  out.push({ entity: addr.entity });
  if (addr.feature !== undefined) out.push({ feature: addr.feature });
  return out;
}

function readAddress(list) {
  return { device: member(list, 'device'), entity: member(list, 'entity'), feature: member(list, 'feature') };
}

let msgCounter = 0;

function datagram(cls, source, destination, cmd, reference) {
  const header = [{ specificationVersion: '1.3.0' }, { addressSource: address(source) },
    { addressDestination: address(destination) }, { msgCounter: ++msgCounter }];
  if (reference !== undefined) header.push({ msgCounterReference: reference });
  header.push({ cmdClassifier: cls });
  return { datagram: [{ header }, { payload: [{ cmd: [cmd] }] }] };
}

function dataName(cmd) {
  for (const item of cmd || []) {
    const key = Object.keys(item || {})[0];
    if (key && !['function', 'filter', 'manufacturerSpecificExtension', 'lastUpdateAt'].includes(key)) return key;
  }
  return undefined;
}

const ownDiscovery = () => [
  { specificationVersionList: [{ specificationVersion: ['1.3.0'] }] },
  { deviceInformation: [{ description: [{ deviceAddress: [{ device }] }, { deviceType: 'EnergyManagementSystem' },
    { networkFeatureSet: 'smart' }] }] },
  { entityInformation: [
    [{ description: [{ entityAddress: [{ device }, { entity: [0] }] }, { entityType: 'DeviceInformation' }] }],
    [{ description: [{ entityAddress: [{ device }, { entity: [1] }] }, { entityType: 'CEM' }] }]] },
  { featureInformation: [
    [{ description: [{ featureAddress: [{ device }, { entity: [0] }, { feature: 0 }] },
      { featureType: 'NodeManagement' }, { role: 'special' }] }],
    [{ description: [{ featureAddress: [{ device }, { entity: [0] }, { feature: 1 }] },
      { featureType: 'DeviceClassification' }, { role: 'server' },
      { supportedFunction: [[{ function: 'deviceClassificationManufacturerData' }, { possibleOperations: [{ read: [] }] }]] }] }],
    [{ description: [{ featureAddress: [{ device }, { entity: [1] }, { feature: 1 }] },
      { featureType: 'DeviceDiagnosis' }, { role: 'server' },
      { supportedFunction: [[{ function: 'deviceDiagnosisHeartbeatData' }, { possibleOperations: [{ read: [] }] }]] }] }],
    [{ description: [{ featureAddress: [{ device }, { entity: [1] }, { feature: 2 }] },
      { featureType: 'LoadControl' }, { role: 'client' }] }]] },
];

const ownUseCases = () => [{ useCaseInformation: [
  [{ address: [{ device }, { entity: [1] }] }, { actor: 'CEM' }, { useCaseSupport: [
    [{ useCaseName: 'limitationOfPowerConsumption' }, { useCaseVersion: '1.0.0' }, { useCaseAvailable: true },
      { scenarioSupport: [1, 2, 3, 4] }],
    [{ useCaseName: 'monitoringOfPowerConsumption' }, { useCaseVersion: '1.0.0' }, { useCaseAvailable: true },
      { scenarioSupport: [1] }]] }]] }];

const ownManufacturer = () => [{ deviceName: 'Test HEMS' }, { brandName: 'Testbrand' }, { vendorCode: '47110' },
  { serialNumber: 'HEMS-1' }];

// What this energy manager answers; everything else gets an error result.
const answers = {
  nodeManagementDetailedDiscoveryData: ownDiscovery,
  nodeManagementUseCaseData: ownUseCases,
  deviceClassificationManufacturerData: ownManufacturer,
};

// ---- SHIP on one websocket ----

const CMI = Buffer.from([0, 0]);

function control(name, members, type = 1) {
  return Buffer.concat([Buffer.from([type]), Buffer.from(JSON.stringify({ [name]: members }))]);
}

const handshake = (type) => control('messageProtocolHandshake', [{ handshakeType: type },
  { version: [{ major: 1 }, { minor: 0 }] }, { formats: [{ format: ['JSON-UTF8'] }] }]);

class Ship {
  constructor(ws, client, peerSki) {
    this.ws = ws;
    this.client = client;
    this.peerSki = peerSki;
    this.state = 'cmi';
    this.silent = fault === 'silent';
    this.remoteDevice = undefined;
    ws.on('message', (data) => {
      // On the monotonic clock that the C++ side's steady clock reads too: a benchmark can time
      // a message to its arrival here, without this peer's decoding and printing.
      this.arrivedNs = process.hrtime.bigint();
      this.onMessage(Buffer.from(data));
    });
    ws.on('ping', () => { if (!this.silent) ws.pong(); });
    ws.on('close', (code, reason) => {
      emit('closed', { code, reason: reason.toString(), state: this.state });
      // A client's work ends with its connection; a server waits for the next.
      if (client && !this.reconnecting) process.exit(0);
      if (current === this) current = null;
    });
    ws.on('error', (error) => emit('error', { message: error.message }));
    current = this;
    if (client) ws.once('open', () => this.send(fault === 'bad-first-byte' ? Buffer.from([7, 0]) : CMI));
  }

  send(bytes) {
    if (this.ws.readyState === WebSocket.OPEN) this.ws.send(bytes);
  }

  sendDatagram(object) {
    this.send(control('data', [{ header: [{ protocolId: 'ee1.0' }] }, { payload: object }], 2));
  }

  enter(state) {
    this.state = state;
    emit('state', { state });
  }

  onMessage(bytes) {
    if (this.silent) return;
    const type = bytes[0];
    if (this.state === 'cmi') {
      if (type !== 0) return this.abort('expected CMI');
      if (!this.client) this.send(fault === 'bad-first-byte' ? Buffer.from([7, 0]) : CMI);
      if (fault === 'bad-first-byte') return;
      this.enter('hello');
      this.send(control('connectionHello', [{ phase: 'ready' }, { waiting: 60000 }]));
      return;
    }
    let message;
    try {
      message = JSON.parse(bytes.subarray(1).toString('utf8'));
    } catch (error) {
      return this.abort('unreadable SHIP message');
    }
    const name = Object.keys(message)[0];
    const members = message[name];
    if (type === 3 && name === 'connectionClose') {
      if (member(members, 'phase') === 'announce') {
        this.send(control('connectionClose', [{ phase: 'confirm' }], 3));
        emit('closeAnnounced', { reason: member(members, 'reason') || '' });
        this.ws.close(1000);
      } else if (member(members, 'phase') === 'confirm' && this.reconnecting) {
        this.ws.pause();
        emit('reconnecting', {});
        connect(options.connect);
      }
      return;
    }
    switch (this.state) {
    case 'hello':
      if (name !== 'connectionHello') return this.abort('expected hello');
      if (member(members, 'phase') !== 'ready') return;
      if (fault === 'stop-after-hello') return this.enter('stopped');
      if (fault === 'bad-json') return this.send(Buffer.concat([Buffer.from([1]), Buffer.from('{"messageProtocolHandshake":[{')]));
      this.enter('protocol');
      if (this.client) this.send(handshake('announceMax'));
      return;
    case 'protocol': {
      if (name !== 'messageProtocolHandshake') return this.abort('expected the protocol handshake');
      const kind = member(members, 'handshakeType');
      const formats = member(member(members, 'formats'), 'format') || [];
      if (!formats.includes('JSON-UTF8')) return this.abort('no common format');
      if (this.client || this.selected) {
        if (this.client) this.send(handshake('select'));
        return this.enterPin();
      }
      if (kind !== 'announceMax') return this.abort('expected announceMax');
      this.selected = true;
      this.send(handshake('select'));
      return;
    }
    case 'pin':
      if (name === 'connectionPinState') {
        const pinState = member(members, 'pinState');
        emit('peerPinState', { pinState });
        if (pinState === 'none' || pinState === 'pinOk') this.enterData();
      }
      return;
    case 'data':
      return this.onData(type, name, members);
    default:
    }
  }

  enterPin() {
    this.enter('pin');
    this.send(control('connectionPinState', [{ pinState: 'none' }]));
  }

  enterData() {
    this.enter('data');
    this.send(control('accessMethodsRequest', []));
    if (fault === 'oversized') return this.send(control('data', [{ header: [{ protocolId: 'ee1.0' }] },
      { payload: { datagram: [{ header: [] }, { payload: [{ filler: 'x'.repeat(2 * 1024 * 1024) }] }] } }], 2));
    if (fault === 'bad-spine') return this.send(control('data', [{ header: [{ protocolId: 'ee1.0' }] },
      { payload: { datagram: [{ header: 'not a header' }] } }], 2));
    if (!options['no-read']) {
      this.read([0], 0, 'nodeManagementDetailedDiscoveryData');
      this.read([0], 0, 'nodeManagementUseCaseData');
    }
  }

  read(entity, feature, name, remote = this.remoteDevice) {
    this.sendDatagram(datagram('read', { device, entity: [1], feature: 2 }, { device: remote, entity, feature },
      [{ [name]: [] }]));
  }

  onData(type, name, members) {
    if (name === 'accessMethodsRequest') return this.send(control('accessMethods', [{ id: shipId }]));
    if (name === 'accessMethods') return emit('accessMethods', { id: member(members, 'id') });
    if (name !== 'data') return;
    const payload = member(members, 'payload');
    const record = member(payload && payload.datagram, 'header');
    const body = member(payload && payload.datagram, 'payload');
    if (!record || !body) return emit('badDatagram', { payload });
    const cls = member(record, 'cmdClassifier');
    const source = readAddress(member(record, 'addressSource'));
    const destination = readAddress(member(record, 'addressDestination'));
    const counter = member(record, 'msgCounter');
    const cmd = (member(body, 'cmd') || [])[0];
    const data = dataName(cmd);
    emit('datagram', { cls, data, source, counter, arrivedNs: String(this.arrivedNs), datagram: payload });
    if (source.device && !this.remoteDevice) this.remoteDevice = source.device;
    if (cls === 'read') {
      const answer = answers[data];
      const reply = answer ? [{ function: data }, { [data]: answer() }]
        : [{ function: 'resultData' }, { resultData: [{ errorNumber: 7 }, { description: 'not supported' }] }];
      this.sendDatagram(datagram(answer ? 'reply' : 'result', destination, source, reply, counter));
    } else if (cls === 'call') {
      this.sendDatagram(datagram('result', destination, source,
        [{ function: 'resultData' }, { resultData: [{ errorNumber: 0 }] }], counter));
    } else if (cls === 'reply' && data === 'nodeManagementDetailedDiscoveryData') {
      const discovery = member(cmd, data);
      const features = (member(discovery, 'featureInformation') || []).map((feature) => {
        const description = member(feature, 'description');
        const at = readAddress(member(description, 'featureAddress'));
        return { entity: at.entity, feature: at.feature, type: member(description, 'featureType'),
          role: member(description, 'role') };
      });
      emit('discovery', { device: source.device, features });
    } else if (cls === 'reply' && data === 'nodeManagementUseCaseData') {
      const useCases = [];
      for (const information of member(member(cmd, data), 'useCaseInformation') || []) {
        for (const support of member(information, 'useCaseSupport') || [])
          useCases.push({ actor: member(information, 'actor'), name: member(support, 'useCaseName') });
      }
      emit('usecases', { device: source.device, useCases });
    }
  }

  close(reason, reconnect) {
    this.reconnecting = Boolean(reconnect) && this.client;
    this.send(control('connectionClose', [{ phase: 'announce' }, { maxTime: 500 }, { reason }], 3));
  }

  abort(reason) {
    emit('abort', { reason });
    this.ws.terminate();
  }
}

let current = null;

// ---- connections ----

function trustPeer(socket) {
  const certificate = socket.getPeerCertificate(true);
  if (!certificate || !certificate.raw) {
    emit('refused', { reason: 'no certificate' });
    return null;
  }
  const ski = skiOf(certificate.raw);
  emit('tls', { ski });
  if (!trusted.has(ski)) {
    emit('refused', { reason: 'untrusted', ski });
    return null;
  }
  return ski;
}

function tlsOptions(withCertificate) {
  return {
    cert: withCertificate ? ownCertificate : undefined,
    key: withCertificate ? ownKey : undefined,
    minVersion: 'TLSv1.2',
    rejectUnauthorized: false, // self-signed: trust is decided on the SKI
  };
}

function serve(port, onListening) {
  const server = https.createServer({ ...tlsOptions(true), requestCert: true });
  const wss = new WebSocketServer({
    server,
    maxPayload: 1024 * 1024,
    autoPong: false,
    handleProtocols: (protocols) => (protocols.has('ship') ? 'ship' : false),
  });
  server.on('secureConnection', (socket) => {
    socket.trustedSki = trustPeer(socket);
    if (!socket.trustedSki) socket.destroy();
  });
  wss.on('connection', (ws, request) => {
    emit('connected', { ski: request.socket.trustedSki, role: 'server' });
    new Ship(ws, false, request.socket.trustedSki);
  });
  server.listen(Number(port), () => {
    emit('listening', { port: server.address().port, ski: ownSki });
    onListening(server.address().port);
  });
}

function connect(url) {
  const ws = new WebSocket(url, fault === 'no-subprotocol' ? [] : ['ship'], {
    ...tlsOptions(fault !== 'no-cert'),
    checkServerIdentity: () => undefined,
    maxPayload: 1024 * 1024,
    autoPong: false,
    handshakeTimeout: 10000,
  });
  ws.on('upgrade', (response) => {
    const ski = trustPeer(response.socket);
    if (!ski) return ws.terminate();
    emit('connected', { ski, role: 'client' });
    new Ship(ws, true, ski);
  });
  ws.on('unexpected-response', (request, response) => {
    emit('closed', { code: response.statusCode, reason: 'refused upgrade', state: 'upgrade' });
    process.exit(0);
  });
  ws.on('error', (error) => {
    if (current) return;
    emit('closed', { code: 1006, reason: error.message, state: 'connect' });
    process.exit(0);
  });
}

// ---- mDNS through the system's avahi tools ----

const children = [];

function announce(instance, port) {
  const child = spawn('avahi-publish', ['-s', instance, '_ship._tcp', String(port), 'txtvers=1', `id=${shipId}`,
    'path=/ship/', `ski=${ownSki}`, 'register=true', 'brand=Testbrand', 'type=EnergyManagementSystem',
    'model=HEMS'], { stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderr.on('data', (text) => {
    if (/Established/.test(text)) emit('announced', { instance });
  });
  children.push(child);
}

// Services from avahi-browse -rpt: "=;if;proto;name;type;domain;host;address;port;txt".
function browse(onService) {
  const child = spawn('avahi-browse', ['-rp', '_ship._tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const fields = line.split(';');
    if (fields[0] !== '=' || fields.length < 10) return;
    const txt = {};
    for (const match of fields.slice(9).join(';').matchAll(/"([^"=]*)=([^"]*)"/g)) txt[match[1]] = match[2];
    const service = { name: fields[3], host: fields[6], address: fields[7], port: Number(fields[8]), txt };
    emit('service', service);
    onService(service);
  });
  children.push(child);
}

process.on('exit', () => children.forEach((child) => child.kill()));
process.on('SIGTERM', () => process.exit(0));

// ---- commands ----

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch (error) {
    return emit('badCommand', { line });
  }
  if (command.cmd === 'exit') process.exit(0);
  if (!current) return emit('badCommand', { line, reason: 'no connection' });
  switch (command.cmd) {
  case 'read': return current.read(command.entity, command.feature, command.function);
  case 'send': return current.sendDatagram(command.datagram);
  case 'raw': return current.send(Buffer.concat([Buffer.from([command.type]), Buffer.from(command.text)]));
  case 'close': return current.close(command.reason || 'test', command.reconnect);
  case 'silent': current.silent = true; return undefined;
  default: return emit('badCommand', { line });
  }
});

if (options.serve !== undefined) {
  serve(options.serve, (port) => { if (options.announce) announce(options.announce, port); });
} else if (options.connect) {
  connect(options.connect);
} else if (options.browse) {
  let connecting = false;
  browse((service) => {
    if (connecting || !trusted.has((service.txt.ski || '').toLowerCase())) return;
    connecting = true;
    const host = service.address.includes(':') ? `[${service.address}]` : service.address;
    connect(`wss://${host}:${service.port}${service.txt.path || '/'}`);
  });
} else {
  process.stderr.write('usage: shippeer.js --cert <PEM> --key <PEM> (--serve <port> | --connect <url> | --browse)\n');
  process.exit(2);
}
