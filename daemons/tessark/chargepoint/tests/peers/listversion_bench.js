// Times GetLocalListVersion answered by the station against a bare npm "ws" echo of a message
// of the same size on loopback, from a server in a process of its own as the station is. Both
// sides use the bare ws library, so the comparison holds only the station's work: the CSMS here
// is a plain ws server that speaks OCPP-J by hand.
//   node listversion_bench.js <rounds>
// Prints "PORT n"; once the station's boot is accepted, "RESULT <call seconds> <echo seconds>"
// (medians of the round trips, which a loaded machine disturbs least; the call and the echo take
// turns round by round, which first alternating, so that a busy spell falls on both), or
// "FAIL ..." on an error.
'use strict';
const { spawn } = require('child_process');
const crypto = require('crypto');
const WebSocket = require('ws');

const rounds = Number(process.argv[2] || 200);

function median(times) {
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

async function timed(step) {
  const start = process.hrtime.bigint();
  await step();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// The medians of `rounds` turns of the two async steps, after 20 to warm up.
async function medianSeconds(first, second) {
  for (let i = 0; i < 20; ++i) {
    await first();
    await second();
  }
  const firstTimes = [];
  const secondTimes = [];
  for (let i = 0; i < rounds; ++i) {
    if (i % 2 === 0) {
      firstTimes.push(await timed(first));
      secondTimes.push(await timed(second));
    } else {
      secondTimes.push(await timed(second));
      firstTimes.push(await timed(first));
    }
  }
  return [median(firstTimes), median(secondTimes)];
}

const kEchoServer = `
const WebSocket = require('ws');
const echo = new WebSocket.Server({ port: 0, host: '127.0.0.1' });
echo.on('listening', () => console.log(echo.address().port));
echo.on('connection', (socket) => socket.on('message', (data) => socket.send(data)));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();`;

// A bare echo server in a child process and a client of it; `once` sends the payload and
// waits for its echo. The server ends with this process's end of its stdin.
async function echoPeer(size) {
  const server = spawn(process.execPath, ['-e', kEchoServer], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve) => server.stdout.once('data', (data) => resolve(Number(data))));
  const client = new WebSocket('ws://127.0.0.1:' + port);
  await new Promise((resolve) => client.on('open', resolve));
  const payload = 'x'.repeat(size);
  const once = () => new Promise((resolve) => { client.once('message', resolve); client.send(payload); });
  const close = () => { client.close(); server.stdin.end(); };
  return { once, close };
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
      const size = JSON.stringify([2, crypto.randomUUID(), 'GetLocalListVersion', {}]).length;
      const echo = await echoPeer(size);
      const [callSeconds, echoSeconds] = await medianSeconds(call, echo.once);
      echo.close();
      console.log('RESULT ' + callSeconds + ' ' + echoSeconds);
    }, 200);
  });
});
server.on('listening', () => console.log('PORT ' + server.address().port));
