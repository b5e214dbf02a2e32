// Times GetLocalListVersion answered by the station against a bare npm "ws" echo of a message
// of the same size on loopback. Both sides use the bare ws library, so the comparison holds
// only the station's work: the CSMS here is a plain ws server that speaks OCPP-J by hand.
//   node listversion_bench.js <rounds>
// Prints "PORT n"; once the station's boot is accepted, "RESULT <call seconds> <echo seconds>"
// (medians of the round trips, which a loaded machine disturbs least), or "FAIL ..." on an error.
'use strict';
const crypto = require('crypto');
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

const server = new WebSocket.Server({
  port: 0,
  host: '127.0.0.1',
  handleProtocols: (protocols) => (protocols.has('ocpp2.0.1') ? 'ocpp2.0.1' : false),
});
server.on('connection', (socket) => {
  const waiting = new Map();
  socket.on('message', (data) => {
    let frame;
    try {
      frame = JSON.parse(data.toString());
    } catch (err) {
      console.log('FAIL unreadable frame ' + err.message);
      return;
    }
    if (frame[0] === 3 && waiting.has(frame[1])) {
      waiting.get(frame[1])();
      waiting.delete(frame[1]);
      return;
    }
    if (frame[0] !== 2) return;
    const now = new Date().toISOString();
    const answers = {
      BootNotification: { currentTime: now, interval: 300, status: 'Accepted' },
      Heartbeat: { currentTime: now },
    };
    socket.send(JSON.stringify([3, frame[1], answers[frame[2]] || {}]));
    if (frame[2] !== 'BootNotification') return;
    setTimeout(async () => {
      const call = () => new Promise((resolve) => {
        const id = crypto.randomUUID();
        waiting.set(id, resolve);
        socket.send(JSON.stringify([2, id, 'GetLocalListVersion', {}]));
      });
      const seconds = await medianSeconds(call);
      const size = JSON.stringify([2, crypto.randomUUID(), 'GetLocalListVersion', {}]).length;
      console.log('RESULT ' + seconds + ' ' + (await echoSeconds(size)));
    }, 200);
  });
});
server.on('listening', () => console.log('PORT ' + server.address().port));
