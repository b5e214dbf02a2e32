// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc" (schema checks on both directions).
//   node rpc_csms.js
// Prints "PORT n", "CONNECT identity", "CALL action", "RESET status", "BADCALL error".
// After the boot it calls Reset on the station and prints the answer's status.
'use strict';
const { RPCServer } = require('ocpp-rpc');

const server = new RPCServer({ protocols: ['ocpp2.0.1'], strictMode: true });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));
server.on('client', (client) => {
  console.log('CONNECT ' + client.identity);
  client.handle('BootNotification', () => {
    console.log('CALL BootNotification');
    setTimeout(async () => {
      try {
        const answer = await client.call('Reset', { type: 'Immediate' });
        console.log('RESET ' + answer.status);
      } catch (err) {
        console.log('BADCALL ' + err.message);
      }
    }, 100);
    return { currentTime: new Date().toISOString(), interval: 300, status: 'Accepted' };
  });
  client.handle('Heartbeat', () => {
    console.log('CALL Heartbeat');
    return { currentTime: new Date().toISOString() };
  });
  client.handle(({ method }) => {
    console.log('CALL ' + method);
    throw new Error('not handled');
  });
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
