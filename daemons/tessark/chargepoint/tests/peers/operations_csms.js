// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc" driven by the test over stdin, one station per
// identity. Every boot is accepted, but for identities led by "pending" (Pending).
//   node operations_csms.js
// Stdin lines:
//   CALL <identity> <Action> <json>   calls the station; prints "<identity> RESULT <Action> <json>"
//                                     or "<identity> ERROR <Action> <code>"
//   AUTH <identity> <status> [text]   the status (and personal message) its Authorize requests
//                                     get from now on
//   GROUP <identity> <idToken>        the groupIdToken (type Central) of its Authorize answers
//                                     for tokens led by "GRP" from now on
// Every request of a station is printed as "<identity> <Action> <json>" and answered:
// Authorize with the set status (Accepted at first), TransactionEvent with its token's status
// when it carries one. Prints "PORT n" first, and "FAIL id ..." for every strict-validation
// failure or bad message.
'use strict';
const readline = require('readline');
const { RPCServer } = require('ocpp-rpc');
const oneAnswer = require('../../../../../libs/sendal/tests/peers/one_answer.js');
const { strictValidator } = require('../../../../../platform/npm/strict_schemas');

const server = new RPCServer({
  protocols: ['ocpp2.0.1'],
  strictMode: true,
  strictModeValidators: [strictValidator()],
});
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));

const clients = new Map();
const authStatus = new Map();
const authMessage = new Map();
const authGroup = new Map();
const now = () => new Date().toISOString();
const answers = {
  BootNotification: (id) =>
    ({ currentTime: now(), interval: 300, status: id.startsWith('pending') ? 'Pending' : 'Accepted' }),
  Heartbeat: () => ({ currentTime: now() }),
  TransactionEvent: (id, params) =>
    (params.idToken ? { idTokenInfo: { status: authStatus.get(id) || 'Accepted' } } : {}),
  Authorize: (id, params) => {
    const idTokenInfo = { status: authStatus.get(id) || 'Accepted' };
    if (authMessage.get(id)) idTokenInfo.personalMessage = { format: 'UTF8', content: authMessage.get(id) };
    if (authGroup.get(id) && params.idToken.idToken.startsWith('GRP'))
      idTokenInfo.groupIdToken = { idToken: authGroup.get(id), type: 'Central' };
    return { idTokenInfo };
  },
};

server.on('client', (client) => {
  const id = client.identity;
  oneAnswer.watch(client, id); // a second answer to one call prints "FAIL id twice msgId"
  clients.set(id, client);
  console.log(id + ' CONNECT');
  client.on('strictValidationFailure', (e) => console.log('FAIL ' + id + ' strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL ' + id + ' bad ' + (e.error && e.error.message)));
  client.handle(({ method, params }) => {
    console.log(id + ' ' + method + ' ' + JSON.stringify(params));
    const answer = answers[method];
    return answer ? answer(id, params) : {};
  });
});

// The test's end closes stdin, also when it dies: the CSMS ends with it.
const commands = readline.createInterface({ input: process.stdin });
commands.on('close', () => process.exit(0));
commands.on('line', async (line) => {
  const [command, id, action, ...rest] = line.split(' ');
  if (command === 'AUTH') {
    authStatus.set(id, action);
    authMessage.set(id, rest.join(' '));
    return;
  }
  if (command === 'GROUP') {
    authGroup.set(id, action);
    return;
  }
  if (command !== 'CALL') return;
  const client = clients.get(id);
  if (!client) {
    console.log(id + ' ERROR ' + action + ' no-client');
    return;
  }
  try {
    const result = await client.call(action, JSON.parse(rest.join(' ')));
    console.log(id + ' RESULT ' + action + ' ' + JSON.stringify(result));
  } catch (err) {
    console.log(id + ' ERROR ' + action + ' ' + (err.rpcErrorCode || err.message));
  }
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
