// A strict OCPP 1.6 CSMS on npm "ocpp-rpc" (its bundled 1.6 schemas on both directions).
//   node csms16.js ws|wss [user password] [key cert ca]
// With user and password set, the upgrade needs Basic credentials of exactly those.
// wss: TLS with the server key and certificate, the client's certificate required from the CA.
// Prints "PORT n", "AUTH none|user:password", "CONNECT identity", "CALL action messageId",
// and "FAIL ..." for every strict-validation failure or bad message.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { RPCServer } = require('ocpp-rpc');
const oneAnswer = require('../../../../../../libs/sendal/tests/peers/one_answer.js');

const [mode, user, password, key, cert, ca] = process.argv.slice(2);
const server = new RPCServer({ protocols: ['ocpp1.6'], strictMode: ['ocpp1.6'] });
server.auth((accept, reject, handshake) => {
  const given = handshake.password === undefined ? null : handshake.password.toString();
  console.log('AUTH ' + (given === null ? 'none' : handshake.identity + ':' + given));
  if (user && (handshake.identity !== user || given !== password)) {
    reject(401);
    return;
  }
  accept({ identity: handshake.identity });
});

const now = () => new Date().toISOString().replace(/\.\d+Z$/, 'Z');
const answers = {
  BootNotification: () => ({ currentTime: now(), interval: 300, status: 'Accepted' }),
  Heartbeat: () => ({ currentTime: now() }),
  StatusNotification: () => ({}),
  StartTransaction: () => ({ idTagInfo: { status: 'Accepted' }, transactionId: 7 }),
  MeterValues: () => ({}),
  StopTransaction: () => ({}),
};

server.on('client', (client) => {
  console.log('CONNECT ' + client.identity);
  oneAnswer.watch(client, client.identity); // a second answer to one call prints "FAIL id twice msgId"
  client.on('strictValidationFailure', (e) => console.log('FAIL strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL bad ' + (e.error && e.error.message)));
  client.handle(({ method, messageId }) => {
    console.log('CALL ' + method + ' ' + messageId);
    const answer = answers[method];
    if (!answer) throw new Error('not handled');
    return answer();
  });
});

const web =
  mode === 'wss'
    ? https.createServer({
        key: fs.readFileSync(key),
        cert: fs.readFileSync(cert),
        ca: fs.readFileSync(ca),
        requestCert: true,
        rejectUnauthorized: true,
      })
    : http.createServer();
web.on('upgrade', server.handleUpgrade);
web.listen(0, '127.0.0.1', () => console.log('PORT ' + web.address().port));
