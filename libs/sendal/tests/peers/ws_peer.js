// An independent websocket peer on the npm "ws" package, driven by the transport tests.
//   node ws_peer.js server [--deflate] [--no-context-takeover] [--no-protocol]
//   node ws_peer.js client <url> [protocol]
// Prints one line per event: "PORT n", "OPEN protocol extensions", "ECHO text",
// "CLOSE code", "STATUS code message body".
'use strict';
const WebSocket = require('ws');

const mode = process.argv[2];
const flags = new Set(process.argv.slice(3));

function repeated(word, times) {
  return '[3,"1",{"data":"' + word.repeat(times) + '"}]';
}

if (mode === 'server') {
  const options = { host: '127.0.0.1', port: 0 };
  if (flags.has('--deflate')) {
    options.perMessageDeflate = {
      threshold: 0,
      serverNoContextTakeover: flags.has('--no-context-takeover'),
    };
  } else {
    options.perMessageDeflate = false;
  }
  if (flags.has('--no-protocol')) options.handleProtocols = () => false;
  const server = new WebSocket.Server(options, () => {
    console.log('PORT ' + server.address().port);
  });
  server.on('connection', (ws) => {
    console.log('OPEN ' + (ws.protocol || '-') + ' ' + (ws.extensions || '-'));
    ws.on('message', (data, isBinary) => {
      const text = data.toString();
      if (text === 'compressed') {
        ws.send(repeated('abc', 1000), { compress: true });
        ws.send(repeated('abc', 1000), { compress: true });
      } else if (text === 'fragmented') {
        ws.send(repeated('xyz', 500), { fin: false, compress: true });
        ws.send(repeated('uvw', 500), { fin: false, compress: true });
        ws.send(repeated('rst', 500), { fin: true, compress: true });
      } else if (text === 'big') {
        ws.send(Buffer.alloc(65536, 0x61), { binary: true, compress: false });
      } else if (text === 'huge') {
        // One text frame of 5 MiB: above any limit a charge point reads.
        ws.send('[2,"1","DataTransfer",{"data":"' + 'h'.repeat(5 << 20) + '"}]', { compress: false });
      } else {
        ws.send(data, { binary: isBinary, compress: false });
      }
    });
    ws.on('close', (code) => {
      console.log('CLOSE ' + code);
    });
    ws.on('error', (err) => console.log('ERROR ' + err.message));
  });
} else if (mode === 'client') {
  const url = process.argv[3];
  const protocol = process.argv[4];
  const ws = new WebSocket(url, protocol ? [protocol] : [], { perMessageDeflate: false });
  ws.on('unexpected-response', (req, res) => {
    let body = '';
    res.on('data', (chunk) => { body += chunk; });
    res.on('end', () => {
      console.log('STATUS ' + res.statusCode + ' ' + res.statusMessage + ' ' + body);
      process.exit(0);
    });
  });
  ws.on('open', () => {
    console.log('OPEN ' + (ws.protocol || '-') + ' ' + (ws.extensions || '-'));
    ws.send('[2,"1","Heartbeat",{}]');
  });
  ws.on('message', (data) => {
    console.log('ECHO ' + data.toString());
    ws.close(1000);
  });
  ws.on('close', (code) => {
    console.log('CLOSE ' + code);
    process.exit(0);
  });
  ws.on('error', (err) => console.log('ERROR ' + err.message));
} else {
  console.error('usage: ws_peer.js server|client ...');
  process.exit(2);
}
