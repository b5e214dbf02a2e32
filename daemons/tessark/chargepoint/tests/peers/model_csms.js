// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc" that the test drives through its standard input.
//   node model_csms.js
// Accepts every boot. Input lines "<identity> <Action> <params JSON>" become calls to that
// station; their answers print as "<identity> RESULT <Action> <JSON>" or
// "<identity> ERROR <Action> <code>". Every request of a station prints as
// "<identity> <Action> <params JSON>" and gets the schema's smallest answer. Prints "PORT n"
// first and "FAIL id ..." for every strict-validation failure, bad message or second answer to
// one call; the input line "ANSWERS" prints the run's count of calls and answers.
'use strict';
const readline = require('readline');
const { RPCServer } = require('ocpp-rpc');
const oneAnswer = require('../../../../../libs/sendal/tests/peers/one_answer.js');

const server = new RPCServer({ protocols: ['ocpp2.0.1'], strictMode: true });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));

const answers = {
  BootNotification: () => ({ currentTime: new Date().toISOString(), interval: 300, status: 'Accepted' }),
  Heartbeat: () => ({ currentTime: new Date().toISOString() }),
  NotifyEVChargingSchedule: () => ({ status: 'Accepted' }),
  NotifyEVChargingNeeds: () => ({ status: 'Accepted' }),
};

const clients = new Map();
server.on('client', (client) => {
  const id = client.identity;
  clients.set(id, client);
  oneAnswer.watch(client, id);
  console.log(id + ' CONNECT');
  client.on('close', () => clients.delete(id));
  client.on('strictValidationFailure', (e) => console.log('FAIL ' + id + ' strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL ' + id + ' bad ' + (e.error && e.error.message)));
  client.handle(({ method, params }) => {
    console.log(id + ' ' + method + ' ' + JSON.stringify(params));
    return (answers[method] || (() => ({})))();
  });
});

// The test's end closes stdin, also when it dies: the CSMS ends with it.
const commands = readline.createInterface({ input: process.stdin });
commands.on('close', () => process.exit(0));
commands.on('line', async (line) => {
  if (line === 'ANSWERS') {
    console.log(oneAnswer.summary());
    return;
  }
  const [id, action, ...rest] = line.split(' ');
  const client = clients.get(id);
  if (!client) {
    console.log(id + ' ERROR ' + action + ' NoClient');
    return;
  }
  try {
    const answer = await client.call(action, JSON.parse(rest.join(' ')));
    console.log(id + ' RESULT ' + action + ' ' + JSON.stringify(answer));
  } catch (err) {
    console.log(id + ' ERROR ' + action + ' ' + (err.rpcErrorCode || err.message));
  }
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
