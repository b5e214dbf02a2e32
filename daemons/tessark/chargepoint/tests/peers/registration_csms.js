// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc" that answers BootNotification by a script named in
// the station's identity "<script>-<interval>-<anything>", so one server serves many tests.
//   node registration_csms.js
// Scripts: accept; pending (Pending, calls Reset, then Accepted); reject (Rejected once, then
// Accepted); callerror (CALLERROR once, then Accepted); silent (never answers the first);
// callfirst (calls Reset before it answers, then Accepted); getlog (Accepted, then asks for the
// security log to be uploaded to a closed loopback port, without retries); firmware
// (Accepted, then UpdateFirmware 1 from a closed loopback port and, once that download failed,
// UpdateFirmware 2 from this CSMS's own port).
// Prints "PORT n", then lines led by the identity: "CONNECT", "BOOT n reason", "HEARTBEAT",
// "STATUS status", "SECURITY type", "TX eventType seqNo transactionId triggerReason",
// "CALL status|error code", "GETLOG status filename", "FIRMWARE status requestId",
// "LOG status requestId", and "FAIL id ..." for every
// strict-validation failure or bad message.
'use strict';
const { RPCServer, createRPCError } = require('ocpp-rpc');
const oneAnswer = require('../../../../../libs/sendal/tests/peers/one_answer.js');

const server = new RPCServer({ protocols: ['ocpp2.0.1'], strictMode: true });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));

const boots = new Map();
server.on('client', (client) => {
  const id = client.identity;
  oneAnswer.watch(client, id); // a second answer to one call prints "FAIL id twice msgId"
  const [script, intervalText] = id.split('-');
  const interval = Number(intervalText || 2);
  const say = (text) => console.log(id + ' ' + text);
  const callReset = async () => {
    try {
      const answer = await client.call('Reset', { type: 'OnIdle' });
      say('CALL ' + answer.status);
    } catch (err) {
      say('CALL error ' + (err.rpcErrorCode || err.message));
    }
  };
  const updateFirmware = async (requestId, location) => {
    try {
      const answer = await client.call('UpdateFirmware', {
        requestId, firmware: { location, retrieveDateTime: new Date().toISOString() },
      });
      say('CALL ' + answer.status);
    } catch (err) {
      say('CALL error ' + (err.rpcErrorCode || err.message));
    }
  };
  say('CONNECT');
  client.on('strictValidationFailure', (e) => console.log('FAIL ' + id + ' strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL ' + id + ' bad ' + (e.error && e.error.message)));
  client.handle('BootNotification', async ({ params }) => {
    const n = (boots.get(id) || 0) + 1;
    boots.set(id, n);
    say('BOOT ' + n + ' ' + params.reason);
    const answer = (status) => ({ currentTime: new Date().toISOString(), interval, status });
    const first = n === 1;
    if (first && script === 'reject') return answer('Rejected');
    if (first && script === 'callerror') throw createRPCError('InternalError', 'not now');
    if (first && script === 'silent') return new Promise(() => {});
    if (first && script === 'callfirst') await callReset();
    if (first && script === 'getlog') {
      setTimeout(async () => {
        try {
          const answer = await client.call('GetLog', {
            log: { remoteLocation: 'http://127.0.0.1:1/logs/' }, logType: 'SecurityLog', requestId: 7, retries: 0,
          });
          say('GETLOG ' + answer.status + ' ' + (answer.filename || ''));
        } catch (err) {
          say('CALL error ' + (err.rpcErrorCode || err.message));
        }
      }, 300);
    }
    if (first && script === 'firmware') setTimeout(() => updateFirmware(1, 'http://127.0.0.1:1/fw.bin'), 300);
    if (first && script === 'pending') {
      setTimeout(callReset, 200);
      return answer('Pending');
    }
    return answer('Accepted');
  });
  client.handle('Heartbeat', () => {
    say('HEARTBEAT');
    return { currentTime: new Date().toISOString() };
  });
  client.handle('StatusNotification', ({ params }) => {
    say('STATUS ' + params.connectorStatus);
    return {};
  });
  client.handle('FirmwareStatusNotification', ({ params }) => {
    say('FIRMWARE ' + params.status + ' ' + params.requestId);
    if (script === 'firmware' && params.status === 'DownloadFailed' && params.requestId === 1)
      setImmediate(() => updateFirmware(2, `http://127.0.0.1:${server.port}/fw.bin`));
    return {};
  });
  client.handle('LogStatusNotification', ({ params }) => {
    say('LOG ' + params.status + ' ' + params.requestId);
    return {};
  });
  client.handle('SecurityEventNotification', ({ params }) => {
    say('SECURITY ' + params.type);
    return {};
  });
  client.handle('TransactionEvent', ({ params }) => {
    const info = params.transactionInfo;
    say('TX ' + params.eventType + ' ' + params.seqNo + ' ' + info.transactionId + ' ' + params.triggerReason);
    return {};
  });
});
server.listen(0, '127.0.0.1').then((http) => {
  server.port = http.address().port;
  console.log('PORT ' + server.port);
});
