// A CSMS stand-in on npm "ws" for the gateway tests, plain or over node's https.
//   node csms_peer.js [--tls cert key [ca]] [--deflate] [--reject]
//   node csms_peer.js --tcp      a bare TCP echo (the benchmark's baseline)
// Prints "PORT n", then per connection "OPEN protocol authorization", "MSG length text",
// "PATH request target", "PONG payload", "CLOSE code reason". Messages it understands:
//   "frag3"   answers one text in three fragments
//   "binary"  answers a binary message
//   "secret"  answers a SetVariables request that sets BasicAuthPassword
//   "ping"    pings with the payload "abc"
//   "close"   closes with 1000
//   "large n" answers a text of n bytes in one frame
// anything else is echoed as text, but for texts above 65535 bytes only their length comes
// back: [3,"big",{"length":n}].
'use strict';
const fs = require('fs');
const https = require('https');
const WebSocket = require('ws');

const args = process.argv.slice(2);
if (args[0] === '--tcp') {
  const echo = require('net').createServer((socket) => {
    socket.setNoDelay(true);
    socket.pipe(socket);
  });
  echo.listen(0, '127.0.0.1', () => console.log('PORT ' + echo.address().port));
  return;
}
const options = { perMessageDeflate: false };
let tls = null;
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--tls') {
    tls = { cert: fs.readFileSync(args[i + 1]), key: fs.readFileSync(args[i + 2]) };
    if (args[i + 3] && !args[i + 3].startsWith('--')) {
      tls.ca = fs.readFileSync(args[i + 3]);
      tls.requestCert = true;
      tls.rejectUnauthorized = true;
      i += 1;
    }
    i += 2;
  } else if (args[i] === '--deflate') {
    options.perMessageDeflate = { threshold: 0 };
  } else if (args[i] === '--reject') {
    options.verifyClient = () => false;
  }
}
options.handleProtocols = (protocols) => (protocols.has('ocpp2.0.1') ? 'ocpp2.0.1' : false);

function started(address) {
  console.log('PORT ' + address.port);
}

let server;
if (tls) {
  const httpsServer = https.createServer(tls);
  options.server = httpsServer;
  server = new WebSocket.Server(options);
  httpsServer.listen(0, '127.0.0.1', () => started(httpsServer.address()));
} else {
  options.host = '127.0.0.1';
  options.port = 0;
  server = new WebSocket.Server(options, () => started(server.address()));
}

const secret = '[2,"77","SetVariables",{"setVariableData":[{"attributeValue":"hunter2secret",' +
  '"component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]}]';

server.on('connection', (ws, request) => {
  console.log('OPEN ' + (ws.protocol || '-') + ' ' + (request.headers.authorization || '-'));
  console.log('PATH ' + request.url);
  ws.on('message', (data, isBinary) => {
    const text = data.toString();
    console.log('MSG ' + data.length + ' ' + text.slice(0, 60));
    if (text === 'frag3') {
      ws.send('[3,"1",{"part":"one-', { fin: false });
      ws.send('two-', { fin: false });
      ws.send('three"}]', { fin: true });
    } else if (text === 'binary') {
      ws.send(Buffer.from('bin'), { binary: true });
    } else if (text === 'secret') {
      ws.send(secret);
    } else if (text === 'ping') {
      ws.ping('abc');
    } else if (text === 'close') {
      ws.close(1000, 'bye');
    } else if (text.startsWith('large ')) {
      const n = parseInt(text.slice(6), 10);
      const head = '[3,"large",{"data":"';
      ws.send(head + 'x'.repeat(n - head.length - 3) + '"}]');
    } else if (data.length > 65535) {
      ws.send('[3,"big",{"length":' + data.length + '}]');
    } else {
      ws.send(data, { binary: isBinary });
    }
  });
  ws.on('pong', (data) => console.log('PONG ' + data.toString()));
  ws.on('close', (code, reason) => console.log('CLOSE ' + code + ' ' + (reason.toString() || '-')));
  ws.on('error', (err) => console.log('ERROR ' + err.message));
});
