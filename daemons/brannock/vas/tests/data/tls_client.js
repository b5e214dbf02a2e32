// A TLS client that writes its parts as separate records, with a pause between them, and
// reports what came back and when the server ended the connection.
//   node tls_client.js '{"host":"::1","port":1,"ca":"ca.pem","parts":["a","b"],"gapMs":50,"waitMs":3000}'
'use strict';
const tls = require('tls');
const fs = require('fs');

const options = JSON.parse(process.argv[2]);
const started = Date.now();
let received = Buffer.alloc(0);
let lastWrite = 0;
let done = false;

function finish(ended) {
  if (done) return;
  done = true;
  process.stdout.write(JSON.stringify({
    data: received.toString('latin1'),
    ended,
    endedAfterLastWriteMs: ended ? Date.now() - lastWrite : -1,
  }), () => process.exit(0));
  socket.destroy();
}

const socket = tls.connect({
  host: options.host,
  port: options.port,
  ca: fs.readFileSync(options.ca),
  servername: 'localhost',
}, async () => {
  for (const part of options.parts) {
    socket.write(Buffer.from(part, 'latin1'));
    lastWrite = Date.now();
    if (options.gapMs) await new Promise((r) => setTimeout(r, options.gapMs));
  }
});
socket.on('data', (chunk) => { received = Buffer.concat([received, chunk]); });
socket.on('end', () => finish(true));
socket.on('close', () => finish(true));
socket.on('error', (e) => { if (!done) { process.stderr.write(String(e)); finish(true); } });
setTimeout(() => finish(false), options.waitMs || 3000);
