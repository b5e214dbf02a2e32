// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc" that accepts every boot and calls the station on
// command: a line "CALL <identity> <Action> <JSON params>" on standard input.
//   node vendor_csms.js
// Prints "PORT n", then lines led by the identity: "CONNECT", "BOOT n reason", "SECURITY type",
// "FIRMWARE status requestId", "TRANSFER vendorId messageId <data JSON>", "ANSWER <Action> <JSON>"
// (a CALLERROR as {"error": code}), and "FAIL id ..." for every strict-validation failure or bad message.
'use strict';
const { greet } = require('./station_client');
const readline = require('readline');
const { RPCServer } = require('ocpp-rpc');
const oneAnswer = require('../../../../../libs/sendal/tests/peers/one_answer.js');

const server = new RPCServer({ protocols: ['ocpp2.0.1'], strictMode: true });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));

const clients = new Map();
const boots = new Map();
server.on('client', (client) => {
  const id = client.identity;
  oneAnswer.watch(client, id); // a second answer to one call prints "FAIL id twice msgId"
  const say = greet(client, boots);
  clients.set(id, client);
  client.handle('StatusNotification', () => ({}));
  client.handle('TransactionEvent', () => ({}));
  client.handle('MeterValues', () => ({}));
  client.handle('SecurityEventNotification', ({ params }) => {
    say('SECURITY ' + params.type);
    return {};
  });
  client.handle('FirmwareStatusNotification', ({ params }) => {
    say('FIRMWARE ' + params.status + ' ' + params.requestId);
    return {};
  });
  client.handle('DataTransfer', ({ params }) => {
    say('TRANSFER ' + params.vendorId + ' ' + params.messageId + ' ' + JSON.stringify(params.data));
    return { status: 'Accepted' };
  });
});

// The test's end closes stdin, also when it dies: the CSMS ends with it.
const commands = readline.createInterface({ input: process.stdin });
commands.on('close', () => process.exit(0));
commands.on('line', async (line) => {
  const [command, id, action, ...rest] = line.split(' ');
  if (command !== 'CALL') return;
  const client = clients.get(id);
  const answer = (value) => console.log(id + ' ANSWER ' + action + ' ' + JSON.stringify(value));
  if (!client) return answer({ error: 'NoClient' });
  try {
    answer(await client.call(action, JSON.parse(rest.join(' '))));
  } catch (err) {
    answer({ error: err.rpcErrorCode || err.message });
  }
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
