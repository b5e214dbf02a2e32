// A strict OCPP 1.6 CSMS on npm "ocpp-rpc" that answers BootNotification by a script named in
// the station's identity "<script>-<interval>-<anything>", so one server serves many tests.
//   node registration16.js [user password]
// Scripts: accept; pending (Pending, then Accepted); reject2 (Rejected twice, then Accepted);
// callerror (CALLERROR once, then Accepted); silent (never answers the first); callfirst
// (calls Reset before it answers, then Accepted); holdstart (never answers the station's first
// StartTransaction, numbered 1001, 1002, ... per station); holdstop (never answers the station's
// first StopTransaction). An interval of "0" is sent as 0.
// Authorize answers Blocked for an idTag that starts with "BLOCKED", else Accepted; both with
// parentIdTag "PARENT-1" ("GROUP-7" for an idTag that starts with "GRP") and an expiry an hour
// ahead. SignCertificate is Accepted ("SIGNCSR
// csr"); DataTransfer ("DATATRANSFER json") answers Accepted with data {"status":"Accepted"},
// or a CALLERROR under the script "dterror"; GetCertificateStatus gets the ocspResult
// "OCSP-<identity>", Get15118EVCertificate the exiResponse "EXI-<identity>".
// With user and password set, the upgrade needs Basic credentials of exactly those.
// Prints "PORT n", "AUTH path identity:password|none", then lines led by the identity with
// the milliseconds since the server started: "CONNECT", "BOOT n", "HEARTBEAT",
// "STATUS connectorId status errorCode vendorErrorCode info", "AUTHORIZE idTag",
// "START id json", "METER json", "STOP json", "FIRMWARE status", "DIAGNOSTICS status",
// "LOGSTATUS status requestId-or-dash",
// "CALL action answer-or-error",
// and "FAIL ..." for every strict-validation failure, bad message or second answer to one call.
// Standard input: "DROP identity" closes that station's session; "CALL identity Action json"
// sends it a call; "ANSWERS" prints the run's count of calls and answers.
'use strict';
const readline = require('readline');
const { RPCServer, createRPCError } = require('ocpp-rpc');
const oneAnswer = require('../../../../../libs/sendal/tests/peers/one_answer.js');

const [user, password] = process.argv.slice(2);
const started = Date.now();
const server = new RPCServer({ protocols: ['ocpp1.6'], strictMode: true });
server.auth((accept, reject, handshake) => {
  const given = handshake.password === undefined ? null : handshake.password.toString();
  const path = handshake.endpoint.replace(/\/$/, '') + '/' + handshake.identity;
  console.log('AUTH ' + path + ' ' + (given === null ? 'none' : handshake.identity + ':' + given));
  if (user && given !== password) {
    reject(401);
    return;
  }
  accept({ identity: handshake.identity });
});

const clients = new Map();
const boots = new Map();
const starts = new Map();
const stops = new Map();
server.on('client', (client) => {
  const id = client.identity;
  const [script, intervalText] = id.split('-');
  const interval = Number(intervalText === undefined ? 2 : intervalText);
  const say = (text) => console.log(id + ' ' + (Date.now() - started) + ' ' + text);
  const call = async (action, params) => {
    try {
      const answer = await client.call(action, params);
      say('CALL ' + action + ' ' + JSON.stringify(answer));
    } catch (err) {
      say('CALL ' + action + ' error ' + (err.rpcErrorCode || '') + ' ' + err.message);
    }
  };
  clients.set(id, { client, call });
  oneAnswer.watch(client, id);
  say('CONNECT');
  client.on('strictValidationFailure', (e) => console.log('FAIL ' + id + ' strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL ' + id + ' bad ' + (e.error && e.error.message)));
  client.handle('BootNotification', async () => {
    const n = (boots.get(id) || 0) + 1;
    boots.set(id, n);
    say('BOOT ' + n);
    const answer = (status) => ({ currentTime: new Date().toISOString(), interval, status });
    if (script === 'reject2' && n <= 2) return answer('Rejected');
    if (script === 'callerror' && n === 1) throw createRPCError('InternalError', 'not now');
    if (script === 'silent' && n === 1) return new Promise(() => {});
    if (script === 'callfirst' && n === 1) await call('Reset', { type: 'Soft' });
    if (script === 'pending' && n === 1) return answer('Pending');
    return answer('Accepted');
  });
  client.handle('Heartbeat', () => {
    say('HEARTBEAT');
    return { currentTime: new Date().toISOString() };
  });
  client.handle('StartTransaction', ({ params }) => {
    const n = (starts.get(id) || 0) + 1;
    starts.set(id, n);
    const transactionId = 1000 + n;
    say('START ' + transactionId + ' ' + JSON.stringify(params));
    if (script === 'holdstart' && n === 1) return new Promise(() => {});
    return { transactionId, idTagInfo: { status: 'Accepted' } };
  });
  client.handle('MeterValues', ({ params }) => {
    say('METER ' + JSON.stringify(params));
    return {};
  });
  client.handle('StopTransaction', ({ params }) => {
    const n = (stops.get(id) || 0) + 1;
    stops.set(id, n);
    say('STOP ' + JSON.stringify(params));
    if (script === 'holdstop' && n === 1) return new Promise(() => {});
    return { idTagInfo: { status: 'Accepted' } };
  });
  client.handle('Authorize', ({ params }) => {
    say('AUTHORIZE ' + params.idTag);
    const status = params.idTag.startsWith('BLOCKED') ? 'Blocked' : 'Accepted';
    const expiryDate = new Date(Date.now() + 3600000).toISOString();
    const parentIdTag = params.idTag.startsWith('GRP') ? 'GROUP-7' : 'PARENT-1';
    return { idTagInfo: { status, expiryDate, parentIdTag } };
  });
  client.handle('SignCertificate', ({ params }) => {
    say('SIGNCSR ' + params.csr);
    return { status: 'Accepted' };
  });
  client.handle('DataTransfer', ({ params }) => {
    say('DATATRANSFER ' + JSON.stringify(params));
    if (script === 'dterror') throw createRPCError('InternalError', 'not now');
    if (params.messageId === 'GetCertificateStatus') {
      return { status: 'Accepted', data: JSON.stringify({ status: 'Accepted', ocspResult: 'OCSP-' + id }) };
    }
    if (params.messageId === 'Get15118EVCertificate') {
      return { status: 'Accepted', data: JSON.stringify({ status: 'Accepted', exiResponse: 'EXI-' + id }) };
    }
    return { status: 'Accepted', data: JSON.stringify({ status: 'Accepted' }) };
  });
  client.handle('FirmwareStatusNotification', ({ params }) => {
    say('FIRMWARE ' + params.status);
    return {};
  });
  client.handle('DiagnosticsStatusNotification', ({ params }) => {
    say('DIAGNOSTICS ' + params.status);
    return {};
  });
  client.handle('LogStatusNotification', ({ params }) => {
    say('LOGSTATUS ' + params.status + ' ' + (params.requestId === undefined ? '-' : params.requestId));
    return {};
  });
  client.handle('StatusNotification', ({ params }) => {
    say(['STATUS', params.connectorId, params.status, params.errorCode, params.vendorErrorCode || '-',
      params.info || '-'].join(' '));
    return {};
  });
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [command, id, action, ...rest] = line.split(' ');
  if (command === 'ANSWERS') console.log(oneAnswer.summary());
  const entry = clients.get(id);
  if (!entry) return;
  if (command === 'DROP') entry.client.close({ code: 1000, force: true });
  if (command === 'CALL') entry.call(action, JSON.parse(rest.join(' ') || '{}'));
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
