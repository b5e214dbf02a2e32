// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc" that answers BootNotification by a script.
//   node registration_csms.js <script> <interval>
// Scripts: accept; pending (Pending, calls Reset, then Accepted); reject (Rejected once, then
// Accepted); callerror (CALLERROR once, then Accepted); silent (never answers the first);
// callfirst (calls Reset before it answers, then Accepted).
// Prints "PORT n", "CONNECT id", "BOOT n reason", "HEARTBEAT", "STATUS status",
// "SECURITY type", "CALL status|error code", and "FAIL ..." for every strict-validation
// failure or bad message.
'use strict';
const { RPCServer, createRPCError } = require('ocpp-rpc');

const script = process.argv[2] || 'accept';
const interval = Number(process.argv[3] || 2);
const server = new RPCServer({ protocols: ['ocpp2.0.1'], strictMode: true });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));

let boots = 0;
async function callReset(client) {
  try {
    const answer = await client.call('Reset', { type: 'OnIdle' });
    console.log('CALL ' + answer.status);
  } catch (err) {
    console.log('CALL error ' + (err.rpcErrorCode || err.message));
  }
}

server.on('client', (client) => {
  console.log('CONNECT ' + client.identity);
  client.on('strictValidationFailure', (e) => console.log('FAIL strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL bad ' + (e.error && e.error.message)));
  client.handle('BootNotification', async ({ params }) => {
    boots += 1;
    console.log('BOOT ' + boots + ' ' + params.reason);
    const answer = (status) => ({ currentTime: new Date().toISOString(), interval, status });
    const first = boots === 1;
    if (first && script === 'reject') return answer('Rejected');
    if (first && script === 'callerror') throw createRPCError('InternalError', 'not now');
    if (first && script === 'silent') return new Promise(() => {});
    if (first && script === 'callfirst') await callReset(client);
    if (first && script === 'pending') {
      setTimeout(() => callReset(client), 200);
      return answer('Pending');
    }
    return answer('Accepted');
  });
  client.handle('Heartbeat', () => {
    console.log('HEARTBEAT');
    return { currentTime: new Date().toISOString() };
  });
  client.handle('StatusNotification', ({ params }) => {
    console.log('STATUS ' + params.connectorStatus);
    return {};
  });
  client.handle('SecurityEventNotification', ({ params }) => {
    console.log('SECURITY ' + params.type);
    return {};
  });
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
