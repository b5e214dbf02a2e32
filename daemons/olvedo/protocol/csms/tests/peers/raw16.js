// A raw OCPP 1.6 websocket peer on npm "ws" for texts a strict CSMS will not send.
//   node raw16.js
// Prints "PORT n", "OPEN", and "RECV text" per received message; stdin lines "SEND text" are
// sent as they are.
'use strict';
const readline = require('readline');
const WebSocket = require('ws');

const server = new WebSocket.Server({ host: '127.0.0.1', port: 0, handleProtocols: () => 'ocpp1.6' }, () =>
  console.log('PORT ' + server.address().port));
let socket = null;
server.on('connection', (ws) => {
  socket = ws;
  console.log('OPEN');
  ws.on('message', (data) => console.log('RECV ' + data.toString()));
});
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.startsWith('SEND ') && socket) socket.send(line.slice(5));
});
