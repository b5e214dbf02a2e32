// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc": schema checks on both directions, with our own
// enumeration values added to its schemas.
//   node strict_csms.js
// Prints "PORT n", "CONNECT identity", "BOOT", "RESET status", "TE seqNo id", and "FAIL ..." for
// every strict-validation failure or bad message.
'use strict';
const { RPCServer } = require('ocpp-rpc');
const { strictValidator } = require('../../../../../platform/npm/strict_schemas');

const server = new RPCServer({
  protocols: ['ocpp2.0.1'],
  strictMode: true,
  strictModeValidators: [strictValidator()],
});
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));
server.on('client', (client) => {
  console.log('CONNECT ' + client.identity);
  client.on('strictValidationFailure', (e) => console.log('FAIL strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL bad ' + (e.error && e.error.message)));
  client.handle('BootNotification', () => {
    console.log('BOOT');
    setTimeout(async () => {
      try {
        const answer = await client.call('Reset', { type: 'Immediate' });
        console.log('RESET ' + answer.status);
      } catch (err) {
        console.log('RESET error ' + err.message);
      }
    }, 100);
    return { currentTime: new Date().toISOString(), interval: 300, status: 'Accepted' };
  });
  client.handle('TransactionEvent', ({ messageId, params }) => {
    console.log('TE ' + params.seqNo + ' ' + messageId);
    return {};
  });
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
