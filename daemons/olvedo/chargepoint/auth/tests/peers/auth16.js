// A strict OCPP 1.6 CSMS on npm "ocpp-rpc" answering the station's Authorize and DataTransfer
// "Authorize" with scripted answers, one per call, taken from lines on stdin:
//   AUTHORIZE <idTagInfo JSON>       the next Authorize answer
//   TRANSFER <status> <data text>    the next DataTransfer answer (data may be empty)
//   HOLD                             the next call is answered only on RELEASE
//   RELEASE                          answers the held call
// Unscripted calls get Accepted. Prints "PORT n", "CONNECT identity", "CALL action messageId
// <params JSON>", "DATA <data text>" for each DataTransfer, "ANSWERED messageId" and "FAIL ..."
// for every strict-validation failure or bad message.
'use strict';
const readline = require('readline');
const { RPCServer } = require('ocpp-rpc');
const oneAnswer = require('../../../../../../libs/sendal/tests/peers/one_answer.js');

const script = { Authorize: [], DataTransfer: [] };
let holdNext = false;
let held = null;

const server = new RPCServer({ protocols: ['ocpp1.6'], strictMode: ['ocpp1.6'] });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));
const now = () => new Date().toISOString().replace(/\.\d+Z$/, 'Z');

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [word, ...rest] = line.split(' ');
  if (word === 'AUTHORIZE') script.Authorize.push({ idTagInfo: JSON.parse(rest.join(' ')) });
  if (word === 'TRANSFER') {
    const answer = { status: rest[0] };
    if (rest.length > 1) answer.data = rest.slice(1).join(' ');
    script.DataTransfer.push(answer);
  }
  if (word === 'HOLD') holdNext = true;
  if (word === 'RELEASE' && held) {
    held();
    held = null;
  }
  console.log('OK ' + word);
});

server.on('client', (client) => {
  console.log('CONNECT ' + client.identity);
  oneAnswer.watch(client, client.identity); // a second answer to one call prints "FAIL id twice msgId"
  client.on('strictValidationFailure', (e) => console.log('FAIL strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL bad ' + (e.error && e.error.message)));
  client.handle(({ method, messageId, params }) => {
    console.log('CALL ' + method + ' ' + messageId + ' ' + JSON.stringify(params));
    if (method === 'DataTransfer') console.log('DATA ' + (params.data || ''));
    let answer = { currentTime: now(), interval: 300, status: 'Accepted' };
    if (method === 'Heartbeat') answer = { currentTime: now() };
    if (method === 'Authorize') answer = script.Authorize.shift() || { idTagInfo: { status: 'Accepted' } };
    if (method === 'DataTransfer') answer = script.DataTransfer.shift() || { status: 'Accepted' };
    const reply = () => {
      console.log('ANSWERED ' + messageId);
      return answer;
    };
    if (!holdNext) return reply();
    holdNext = false;
    return new Promise((resolve) => { held = () => resolve(reply()); });
  });
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
