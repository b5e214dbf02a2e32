// The local run's CSMS: a strict OCPP 2.0.1 and 1.6 central system on npm "ocpp-rpc" that
// accepts every station and the tokens of its card list (every token without one), and logs
// every frame. It answers a vehicle's
// charging needs (NotifyEVChargingNeeds) of a running transaction with a charging profile for
// that transaction, as a CSMS that does smart charging by ISO 15118 does. An OCPP 1.6 station's
// DataTransfer asking for a vehicle's contract certificate (messageId "Get15118EVCertificate"
// of the Plug and Charge extension) is answered "Accepted", its data {"status":"Accepted",
// "exiResponse": the Base64 of "EXI-<identity>"}; one whose data is no such request is a
// VIOLATION, answered "Rejected"; every other DataTransfer "UnknownVendorId".
//   node csms.js [--port N] [--host ADDR] [--log FILE] [--cards FILE]
// The card list: one token a line, "#" starts a comment; read at every authorization, so that
// an edit holds at once. A refused token is answered "Invalid".
// Prints "csms: ws://HOST:PORT/ocpp, frames in FILE" once it listens. The log has one line
// per event: "<time> <identity> <in|out> <frame>", "<time> <identity> CONNECT <protocol>",
// "<time> <identity> DISCONNECT <code>", "<time> <identity> REFUSED <token>" and
// "<time> <identity> VIOLATION <method> <text>" for every frame that fails the official schemas
// (with the station's own values of OCPP 2.0.1's lists added, platform/npm/strict_schemas.js)
// or the framing (none is expected).
//
// Asking the running CSMS from the command line (each also takes --port N and --host ADDR):
//   node csms.js call IDENTITY METHOD [PARAMS-JSON] [--timeout-s S]   a call to a station, its answer printed
//   node csms.js status IDENTITY [--timeout-s S]                      whether the station is connected
//   node csms.js close IDENTITY [--timeout-s S]                       the CSMS closes the station's link
// A call exits 0 with the station's answer, 1 when the station answered with a CALLERROR, 3
// when the call did not reach the station (it is not connected now, its connection closed
// before it answered, or it gave no answer within S s, default 30), and 4 when the CSMS itself
// cannot be reached or does not answer within S + 5 s ("csms: the CSMS cannot be reached at
// URL (why)", "csms: the CSMS at URL did not answer within N s"). The CSMS never sends on a
// call whose caller has given up by the time it takes it. status prints
// {"identity":..,"connected":..,"protocol":..} and exits 0 when the station is connected, 3
// when it is not; close exits 0 once the link is closed, 3 when the station is not connected;
// each exits 4 as a call does, after S s (default 5).
//
// The same over HTTP: POST http://HOST:PORT/call/<identity>/<Method>[?timeout=S&until=MS] with
// the parameters as the body; the answer is the station's result, 404 when the station is not
// connected, 503 when its connection closed before it answered, 504 when it gave no answer
// within S s (default 30), 502 with the station's CALLERROR, and 410 when the caller's own
// time-out (until, in ms since the epoch) has passed before the CSMS took the call ("DROPPED
// <Method>: its caller gave up" in the log). GET /station/<identity> and POST /close/<identity>
// answer at once.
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

const option = (name, fallback) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
};
const host = option('host', '127.0.0.1');
const port = Number(option('port', '9000'));

if (process.argv.includes('--help') || process.argv.includes('-h')) {
  const head = fs.readFileSync(__filename, 'utf8').split('\n');
  process.stdout.write(head.slice(0, head.findIndex((line) => !line.startsWith('//'))).map((line) => line.replace(/^\/\/ ?/, '')).join('\n') + '\n');
  process.exit(0);
}

// The commands that ask the running CSMS, and how long each gives it by default.
const commands = {
  call: { method: 'POST', path: ([identity, method]) => `/call/${encodeURIComponent(identity)}/${method}`, seconds: 30 },
  status: { method: 'GET', path: ([identity]) => `/station/${encodeURIComponent(identity)}`, seconds: 5 },
  close: { method: 'POST', path: ([identity]) => `/close/${encodeURIComponent(identity)}`, seconds: 5 },
};
const command = commands[process.argv[2]];
if (command) {
  // The words that are neither options nor their values.
  const words = process.argv.slice(3).filter((word, i, all) => !word.startsWith('--') && !(i > 0 && all[i - 1].startsWith('--')));
  const base = `http://${host}:${port}`;
  const seconds = Number(option('timeout-s', command.seconds));
  // A call gives the station its seconds and the CSMS a few more to answer itself.
  const call = process.argv[2] === 'call';
  const bound = call ? seconds + 5 : seconds;
  const query = call ? `?timeout=${seconds}&until=${Date.now() + bound * 1000}` : '';
  fetch(base + command.path(words) + query, {
    method: command.method,
    body: command.method === 'POST' ? words[2] || '{}' : undefined,
    signal: AbortSignal.timeout(bound * 1000),
  })
    .then(async (response) => {
      process.stdout.write(await response.text());
      process.exit(response.ok ? 0 : [404, 503, 504].includes(response.status) ? 3 : 1);
    })
    .catch((err) => {
      if (err.name === 'TimeoutError') console.error(`csms: the CSMS at ${base} did not answer within ${bound} s`);
      else console.error(`csms: the CSMS cannot be reached at ${base} (${(err.cause && err.cause.message) || err.message})`);
      process.exit(4);
    });
  return;
}

const { RPCServer, RPCClient, createRPCError, NOREPLY } = require('ocpp-rpc');
const { strictValidator } = require('./strict_schemas');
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

// The vendor ids an OCPP 1.6 station uses for the Plug and Charge extension.
const pncVendors = ['org.openchargealliance.iso15118pnc', 'iso15118'];
// The certificate a vehicle asks for through an OCPP 1.6 station; the schemas see only a text
// in data, so its record is checked here.
const evCertificate = (p, client) => {
  let request = null;
  try {
    request = JSON.parse(p.data);
  } catch (err) {
    request = null;
  }
  const valid = request !== null && typeof request === 'object' && typeof request.iso15118SchemaVersion === 'string'
    && ['Install', 'Update'].includes(request.action) && typeof request.exiRequest === 'string'
    && request.exiRequest !== '';
  if (!valid) {
    write(client.identity, 'VIOLATION DataTransfer inbound call: no Get15118EVCertificate request in data ' + p.data);
    return { status: 'Rejected' };
  }
  const exiResponse = Buffer.from('EXI-' + client.identity).toString('base64');
  return { status: 'Accepted', data: JSON.stringify({ status: 'Accepted', exiResponse }) };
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
    DataTransfer: (p, client) => (p.messageId === 'Get15118EVCertificate' && pncVendors.includes(p.vendorId)
      ? evCertificate(p, client) : { status: 'UnknownVendorId' }),
  },
};

// What an operator sets on every OCPP 2.0.1 station: every transaction authorized, and its
// meter values every two seconds while it runs.
const settings = [
  { component: { name: 'AuthCtrlr' }, variable: { name: 'Enabled' }, attributeValue: 'true' },
  { component: { name: 'SampledDataCtrlr' }, variable: { name: 'TxUpdatedInterval' }, attributeValue: '2' },
];

// The official schemas, with the station's own values of OCPP 2.0.1's lists taken as a CSMS of
// the station's own takes them (a plain one refuses them).
const server = new RPCServer({ protocols: ['ocpp2.0.1', 'ocpp1.6'], strictMode: true, strictModeValidators: [strictValidator()] });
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

// As long as the station waits for the CSMS's answer to a CALL of its own (MessageTimeout): a
// call's default wait for the station's answer.
const callTimeoutMs = 30000;
// What a request's parameters may hold.
const maxBody = 1 << 20;
const text = (response, status, body) => response.writeHead(status, { 'Content-Type': 'text/plain' }).end(body + '\n');
const httpServer = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://csms');
  const [, call, identity, method] = url.pathname.split('/').map((part) => {
    try {
      return decodeURIComponent(part);
    } catch (e) {
      return part;
    }
  });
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
  // GET /station/<identity>: whether it is connected now.
  if (request.method === 'GET' && call === 'station' && identity) {
    response.writeHead(client ? 200 : 404, { 'Content-Type': 'application/json' })
      .end(JSON.stringify({ identity, connected: Boolean(client), protocol: client ? client.protocol : null }) + '\n');
    return;
  }
  if (request.method !== 'POST' || !['call', 'close'].includes(call) || (call === 'call' && !method)) {
    response.writeHead(404).end();
    return;
  }
  if (!client) {
    text(response, 404, `no station ${identity}`);
    return;
  }
  // POST /close/<identity>: the CSMS ends the station's link, as one going away does; the
  // station connects again on its own.
  if (call === 'close') {
    client.close({ code: 1001, reason: 'closed by the CSMS' }).then(
      () => text(response, 200, `closed the link of ${identity}`),
      (err) => text(response, 500, `could not close the link of ${identity}: ${err.message}`));
    return;
  }
  let body = '';
  request.on('data', (chunk) => {
    body += chunk;
    if (body.length > maxBody) {
      text(response, 413, `parameters longer than ${maxBody} bytes`);
      request.destroy();
    }
  });
  request.on('end', async () => {
    if (response.writableEnded) return;
    let params;
    try {
      params = body ? JSON.parse(body) : {};
    } catch (err) {
      text(response, 400, `bad parameters: ${err.message}`);
      return;
    }
    // A caller that has given up, or would before the station could answer (a CSMS that was
    // stopped takes its calls late), gets no call to the station: a remote start nobody waits
    // for would start a transaction on its own. The answer goes a second before the caller's end.
    const left = (Number(url.searchParams.get('until')) || Infinity) - Date.now();
    const waitMs = Math.min(Number(url.searchParams.get('timeout')) * 1000 || callTimeoutMs, left - 1000);
    if (left < 3000) {
      write(identity, `DROPPED ${method}: its caller gave up`);
      text(response, 410, `the caller gave up before the CSMS took the call`);
      return;
    }
    try {
      const result = await client.call(method, params, { callTimeoutMs: waitMs });
      response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(result) + '\n');
    } catch (err) {
      // Whether the call reached the station: a CALLERROR is its answer; a connection that
      // closed (or was closing) before it answered, or no answer in time, is none.
      if (err.rpcErrorCode) text(response, 502, `${err.rpcErrorCode} ${err.message}`);
      else if (err.name === 'TimeoutError') text(response, 504, `no answer from ${identity} within ${Math.round(waitMs / 1000)} s`);
      else if (err.name === 'AbortError' || client.state !== RPCClient.OPEN)
        text(response, 503, `the connection of ${identity} closed before it answered (${err.message})`);
      else text(response, 502, err.message);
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
