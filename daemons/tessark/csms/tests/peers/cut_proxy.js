// A TCP proxy on loopback that can cut every connection through it.
//   node cut_proxy.js <target port>
// Prints "PORT n"; a line "CUT" on standard input destroys the open connections (new ones are
// still taken) and prints "CUT n".
'use strict';
const net = require('net');
const readline = require('readline');

const target = Number(process.argv[2]);
const open = new Set();
const server = net.createServer((client) => {
  const upstream = net.connect(target, '127.0.0.1');
  const pair = [client, upstream];
  open.add(pair);
  const end = () => {
    open.delete(pair);
    client.destroy();
    upstream.destroy();
  };
  client.on('error', end).on('close', end);
  upstream.on('error', end).on('close', end);
  client.pipe(upstream);
  upstream.pipe(client);
});
server.listen(0, '127.0.0.1', () => console.log('PORT ' + server.address().port));
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim() !== 'CUT') return;
  const count = open.size;
  for (const [a, b] of [...open]) {
    a.destroy();
    b.destroy();
  }
  open.clear();
  console.log('CUT ' + count);
});
