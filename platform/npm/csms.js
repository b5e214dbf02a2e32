// The local run's CSMS: a strict OCPP 2.0.1 and 1.6 central system on npm "ocpp-rpc" that
// accepts every station and the tokens of its card list (every token without one), and logs
// every frame. It answers a vehicle's
// charging needs (NotifyEVChargingNeeds) of a running transaction with a charging profile for
// that transaction, as a CSMS that does smart charging by ISO 15118 does.
//   node csms.js [--port N] [--host ADDR] [--log FILE] [--cards FILE]
// The card list: one token a line, "#" starts a comment; read at every authorization, so that
// an edit holds at once. A refused token is answered "Invalid".
//   node csms.js call IDENTITY METHOD [PARAMS-JSON] [--port N]   (a call to a station, its answer printed)
// The call exits 0 with the station's answer, 3 when the call did not reach the station (it is
// not connected now, its connection closed before it answered, or it gave no answer within
// 30 s), 1 when the station answered with a CALLERROR or the CSMS could not be asked.
// Prints "csms: ws://HOST:PORT/ocpp, frames in FILE" once it listens. The log has one line
// per event: "<time> <identity> <in|out> <frame>", "<time> <identity> CONNECT <protocol>",
// "<time> <identity> DISCONNECT <code>", "<time> <identity> REFUSED <token>" and
// "<time> <identity> VIOLATION <method> <text>" for every frame that fails the official schemas
// or the framing (none is expected).
// Calls to a station: POST http://HOST:PORT/call/<identity>/<Method> with the parameters as
// the body; the answer is the station's result, 404 when the station is not connected, 503
// when its connection closed before it answered, 504 when it gave no answer in time, or 502
// with the station's CALLERROR.
// A CSMS that falls silent on a live link: POST http://HOST:PORT/silence/<identity>/<seconds>
// leaves every CALL of that station unanswered for good for that long: each is read and dropped,
// as by a CSMS whose back end is away ("SILENT <seconds>" in the log, "UNANSWERED <frame id>" for
// each call meanwhile, "SPEAKS" at the end).
// POST http://HOST:PORT/speak/<identity> ends a silence before its time.
// A CSMS that never finishes one call: POST http://HOST:PORT/stuck/<identity>/<seconds> leaves
// the station's next TransactionEvent unanswered ("STUCK-NEXT <seconds>", then "STUCK <frame id>"
// in the log); the CSMS works on it for that long, refusing every repeat of its id meanwhile with
// RpcFrameworkError "Already processing a call with message ID: <id>" (ocpp-rpc's own words),
// then lets it go ("FREED <frame id>"): a repeat after that is answered.
'use strict';
const fs = require('fs');
const http = require('http');
const { RPCServer, RPCClient, createRPCError, NOREPLY } = require('ocpp-rpc');

const option = (name, fallback) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
};
const host = option('host', '127.0.0.1');
const port = Number(option('port', '9000'));

if (process.argv[2] === 'call') {
  const [identity, method, params] = process.argv.slice(3);
  fetch(`http://${host}:${port}/call/${encodeURIComponent(identity)}/${method}`, { method: 'POST', body: params || '{}' })
    .then(async (response) => {
      process.stdout.write(await response.text());
      process.exit(response.ok ? 0 : [404, 503, 504].includes(response.status) ? 3 : 1);
    })
    .catch((err) => {
      console.error('csms: ' + err.message);
      process.exit(1);
    });
  return;
}

const logPath = option('log', 'csms.log');
const log = fs.createWriteStream(logPath, { flags: 'a' });
const write = (identity, what) => log.write(`${new Date().toISOString()} ${identity} ${what}\n`);

let nextTransaction = 1;
const maxCurrent = 32;  // A, what the vehicle's schedule allows
const now = () => new Date().toISOString();
const accepted = { status: 'Accepted' };
const cardsPath = option('cards', '');
const knownCard = (token) => {
  if (!cardsPath) return true;
  let text = '';
  try {
    text = fs.readFileSync(cardsPath, 'utf8');
  } catch (err) {
    write('-', 'CARDS unreadable: ' + err.message);
  }
  return text.split('\n').some((line) => line.replace(/#.*/, '').trim() === token);
};
// The verdict on a token; a refusal is logged with it.
const verdict = (token, client) => {
  if (knownCard(token)) return accepted;
  write(client.identity, 'REFUSED ' + token);
  return { status: 'Invalid' };
};

// What a central system that takes everything answers; schemas decide the rest.
const answers = {
  'ocpp2.0.1': {
    BootNotification: () => ({ currentTime: now(), interval: 300, status: 'Accepted' }),
    Heartbeat: () => ({ currentTime: now() }),
    Authorize: (p, client) => ({ idTokenInfo: verdict(p.idToken.idToken, client) }),
    TransactionEvent: (p, client) => (p.idToken ? { idTokenInfo: verdict(p.idToken.idToken, client) } : {}),
    DataTransfer: () => ({ status: 'UnknownVendorId' }),
    SignCertificate: () => accepted,
    GetCertificateStatus: () => ({ status: 'Failed' }),
    Get15118EVCertificate: () => ({ status: 'Failed', exiResponse: '' }),
    NotifyEVChargingNeeds: (p, client) => {
      const transactionId = client.transactions.get(p.evseId);
      if (!transactionId) return { status: 'Rejected' };
      setImmediate(() => client.call('SetChargingProfile', { evseId: p.evseId, chargingProfile: {
        id: client.nextProfile++, stackLevel: 0, chargingProfilePurpose: 'TxProfile', chargingProfileKind: 'Relative',
        transactionId, chargingSchedule: [{ id: 1, chargingRateUnit: 'A',
          chargingSchedulePeriod: [{ startPeriod: 0, limit: maxCurrent }] }] } }).catch(() => {}));
      return { status: 'Accepted' };
    },
    NotifyEVChargingSchedule: () => ({ status: 'Accepted' }),
  },
  'ocpp1.6': {
    BootNotification: () => ({ currentTime: now(), interval: 300, status: 'Accepted' }),
    Heartbeat: () => ({ currentTime: now() }),
    Authorize: (p, client) => ({ idTagInfo: verdict(p.idTag, client) }),
    StartTransaction: (p, client) => ({ transactionId: nextTransaction++, idTagInfo: verdict(p.idTag, client) }),
    StopTransaction: (p, client) => (p.idTag ? { idTagInfo: verdict(p.idTag, client) } : {}),
    DataTransfer: () => ({ status: 'UnknownVendorId' }),
  },
};

// What an operator sets on every OCPP 2.0.1 station: every transaction authorized, and its
// meter values every two seconds while it runs.
const settings = [
  { component: { name: 'AuthCtrlr' }, variable: { name: 'Enabled' }, attributeValue: 'true' },
  { component: { name: 'SampledDataCtrlr' }, variable: { name: 'TxUpdatedInterval' }, attributeValue: '2' },
];

const server = new RPCServer({ protocols: ['ocpp2.0.1', 'ocpp1.6'], strictMode: true });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));
const clients = new Map();
const silentUntil = new Map(); // identity -> end of its silence
const silenceEnd = new Map(); // identity -> the timer that ends it
const stuckFor = new Map(); // identity -> how long its next TransactionEvent stays stuck, ms
function speak(identity) {
  clearTimeout(silenceEnd.get(identity));
  silenceEnd.delete(identity);
  silentUntil.delete(identity);
  write(identity, 'SPEAKS');
}
server.on('client', (client) => {
  const id = client.identity;
  clients.set(id, client);
  write(id, 'CONNECT ' + client.protocol);
  client.on('message', ({ message, outbound }) => write(id, (outbound ? 'out ' : 'in ') + message.toString()));
  client.on('strictValidationFailure', (e) =>
    write(id, `VIOLATION ${e.method} ${(e.outbound ? 'outbound ' : 'inbound ') + (e.isCall ? 'call' : 'result')}: ${e.error && e.error.message}`));
  client.on('badMessage', (e) => write(id, `VIOLATION - bad message: ${e.error && e.error.message}`));
  client.on('close', ({ code }) => {
    write(id, 'DISCONNECT ' + code);
    if (clients.get(id) === client) clients.delete(id);
  });
  // Configured once the station speaks after its boot was accepted (it refuses calls before).
  let configured = false;
  client.on('call', ({ outbound, payload }) => {
    if (configured || outbound || payload[2] === 'BootNotification') return;
    configured = true;
    if (client.protocol === 'ocpp1.6') {
      client.call('ChangeConfiguration', { key: 'MeterValueSampleInterval', value: '2' }).then(
        ({ status }) => write(id, 'CONFIGURED MeterValueSampleInterval=' + status),
        (err) => write(id, 'CONFIGURED failed: ' + err.message));
      return;
    }
    client.call('SetVariables', { setVariableData: settings }).then(
      ({ setVariableResult }) => write(id, 'CONFIGURED ' + setVariableResult.map(
        (r) => `${r.component.name}.${r.variable.name}=${r.attributeStatus}`).join(' ')),
      (err) => write(id, 'CONFIGURED failed: ' + err.message));
  });
  // The running transaction of each EVSE, as the station reports it.
  client.transactions = new Map();
  client.nextProfile = 1;
  client.on('call', ({ outbound, payload }) => {
    if (outbound || payload[2] !== 'TransactionEvent' || !payload[3].evse) return;
    const { eventType, evse, transactionInfo } = payload[3];
    if (eventType === 'Ended') client.transactions.delete(evse.id);
    else client.transactions.set(evse.id, transactionInfo.transactionId);
  });
  const table = answers[client.protocol] || {};
  // The answers of calls dropped in a silence are never sent.
  const dropped = new Set();
  const sendRaw = client.sendRaw.bind(client);
  client.sendRaw = (message) => {
    try {
      const [type, messageId] = JSON.parse(message);
      if ((type === 3 || type === 4) && dropped.delete(messageId)) return;
    } catch (e) {
      // not ours to judge
    }
    sendRaw(message);
  };
  const stuck = new Set(); // ids of the calls it works on for good
  client.handle(({ method, params, messageId }) => {
    if (Date.now() < (silentUntil.get(id) || 0)) {
      write(id, 'UNANSWERED ' + messageId);
      dropped.add(messageId);
    }
    if (stuck.has(messageId))
      throw createRPCError('RpcFrameworkError', `Already processing a call with message ID: ${messageId}`);
    if (method === 'TransactionEvent' && stuckFor.has(id)) {
      const ms = stuckFor.get(id);
      stuckFor.delete(id);
      stuck.add(messageId);
      write(id, 'STUCK ' + messageId);
      return new Promise((resolve) => setTimeout(() => {
        stuck.delete(messageId);
        write(id, 'FREED ' + messageId);
        resolve(NOREPLY);
      }, ms));
    }
    return table[method] ? table[method](params, client) : {};
  });
});

// As long as the station waits for the CSMS's answer to a CALL of its own (MessageTimeout).
const callTimeoutMs = 30000;
const httpServer = http.createServer((request, response) => {
  const [, call, identity, method] = request.url.split('/');
  if (request.method === 'POST' && call === 'silence' && Number(method) > 0) {
    clearTimeout(silenceEnd.get(identity));
    silentUntil.set(identity, Date.now() + Number(method) * 1000);
    write(identity, 'SILENT ' + method);
    silenceEnd.set(identity, setTimeout(() => speak(identity), Number(method) * 1000));
    response.writeHead(200, { 'Content-Type': 'text/plain' }).end('silent\n');
    return;
  }
  if (request.method === 'POST' && call === 'stuck' && Number(method) > 0) {
    stuckFor.set(identity, Number(method) * 1000);
    write(identity, 'STUCK-NEXT ' + method);
    response.writeHead(200, { 'Content-Type': 'text/plain' }).end('stuck\n');
    return;
  }
  // POST /speak/<identity>: its silence ends now.
  if (request.method === 'POST' && call === 'speak') {
    const silent = silenceEnd.has(identity);
    if (silent) speak(identity);
    response.writeHead(200, { 'Content-Type': 'text/plain' }).end(silent ? 'speaks\n' : 'not silent\n');
    return;
  }
  const client = clients.get(identity);
  if (request.method !== 'POST' || call !== 'call' || !method) {
    response.writeHead(404).end();
    return;
  }
  if (!client) {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end(`no station ${identity}\n`);
    return;
  }
  let body = '';
  request.on('data', (chunk) => (body += chunk));
  request.on('end', async () => {
    let params;
    try {
      params = body ? JSON.parse(body) : {};
    } catch (err) {
      response.writeHead(400, { 'Content-Type': 'text/plain' }).end(`bad parameters: ${err.message}\n`);
      return;
    }
    try {
      const result = await client.call(method, params, { callTimeoutMs: callTimeoutMs });
      response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(result) + '\n');
    } catch (err) {
      // Whether the call reached the station: a CALLERROR is its answer; a connection that
      // closed (or was closing) before it answered, or no answer in time, is none.
      if (err.rpcErrorCode)
        response.writeHead(502, { 'Content-Type': 'text/plain' }).end(`${err.rpcErrorCode} ${err.message}\n`);
      else if (err.name === 'TimeoutError')
        response.writeHead(504, { 'Content-Type': 'text/plain' }).end(`no answer from ${identity} within ${callTimeoutMs / 1000} s\n`);
      else if (err.name === 'AbortError' || client.state !== RPCClient.OPEN)
        response.writeHead(503, { 'Content-Type': 'text/plain' }).end(`the connection of ${identity} closed before it answered (${err.message})\n`);
      else
        response.writeHead(502, { 'Content-Type': 'text/plain' }).end(`${err.message}\n`);
    }
  });
});
httpServer.on('upgrade', server.handleUpgrade);
httpServer.listen(port, host, () => {
  console.log(`csms: ws://${host}:${httpServer.address().port}/ocpp, frames in ${logPath}`);
});
const stop = () => {
  httpServer.close();
  server.close({ force: true }).finally(() => log.end(() => process.exit(0)));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
