// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc" for the log collection: it accepts the boot,
// sends GetLog on request and checks every LogStatusNotification against the schemas.
//   node logs_csms.js
// stdin: "GETLOG <json params>". stdout: "PORT n", "CONNECT identity", "BOOT",
// "ANSWER <json>", "LSN <status> <requestId>", and "FAIL ..." for every strict-validation
// failure or bad message.
'use strict';
const readline = require('readline');
const { RPCServer, createValidator } = require('ocpp-rpc');
const official = require('ocpp-rpc/lib/schemas/ocpp2_0_1.json');

const server = new RPCServer({
  protocols: ['ocpp2.0.1'],
  strictMode: true,
  strictModeValidators: [createValidator('ocpp2.0.1', official)],
});
let current = null;
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));
server.on('client', (client) => {
  current = client;
  console.log('CONNECT ' + client.identity);
  client.on('strictValidationFailure', (e) => console.log('FAIL strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL bad ' + (e.error && e.error.message)));
  client.handle('BootNotification', () => {
    console.log('BOOT');
    return { currentTime: new Date().toISOString(), interval: 300, status: 'Accepted' };
  });
  client.handle('LogStatusNotification', ({ params }) => {
    console.log('LSN ' + params.status + ' ' + params.requestId);
    return {};
  });
});
// The test's end closes stdin, also when it dies: the CSMS ends with it.
const commands = readline.createInterface({ input: process.stdin });
commands.on('close', () => process.exit(0));
commands.on('line', async (line) => {
  if (!line.startsWith('GETLOG ') || !current) return;
  try {
    const answer = await current.call('GetLog', JSON.parse(line.slice(7)));
    console.log('ANSWER ' + JSON.stringify(answer));
  } catch (err) {
    console.log('FAIL call ' + err.message);
  }
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
