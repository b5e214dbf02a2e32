// Times GetLocalListVersion answered by the station against a bare npm "ws" echo of a message
// of the same size on loopback, both one round trip after the other.
//   node listversion_bench.js <rounds>
// Prints "PORT n"; once the station's boot is accepted, "RESULT <call seconds> <echo seconds>"
// (medians of the round trips, which a loaded machine disturbs least), or "FAIL ..." on an error.
'use strict';
const { RPCServer } = require('ocpp-rpc');
const WebSocket = require('ws');

const rounds = Number(process.argv[2] || 200);

// The median seconds of `rounds` runs of the async step, after 20 to warm up.
async function medianSeconds(step) {
  for (let i = 0; i < 20; ++i) await step();
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    const start = process.hrtime.bigint();
    await step();
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}
const server = new RPCServer({ protocols: ['ocpp2.0.1'], strictMode: false });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));

async function echoSeconds(size) {
  const echo = new WebSocket.Server({ port: 0, host: '127.0.0.1' });
  await new Promise((resolve) => echo.on('listening', resolve));
  echo.on('connection', (socket) => socket.on('message', (data) => socket.send(data)));
  const client = new WebSocket('ws://127.0.0.1:' + echo.address().port);
  await new Promise((resolve) => client.on('open', resolve));
  const payload = 'x'.repeat(size);
  const once = () => new Promise((resolve) => { client.once('message', resolve); client.send(payload); });
  const seconds = await medianSeconds(once);
  client.close();
  echo.close();
  return seconds;
}

server.on('client', (client) => {
  client.handle('BootNotification', () => {
    setTimeout(async () => {
      try {
        const call = await medianSeconds(() => client.call('GetLocalListVersion', {}));
        // The CALL frame as it goes over the wire: [2,"<36-character id>","GetLocalListVersion",{}].
        const size = JSON.stringify([2, 'x'.repeat(36), 'GetLocalListVersion', {}]).length;
        console.log('RESULT ' + call + ' ' + (await echoSeconds(size)));
      } catch (err) {
        console.log('FAIL ' + err.message);
      }
    }, 200);
    return { currentTime: new Date().toISOString(), interval: 300, status: 'Accepted' };
  });
  client.handle(() => ({}));
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
