// The provider backend of the tests: an npm mqtt client over TLS that follows "wallbox/#"
// and prints each message as one line, checks correlation ids with uuid-validate,
// optionally acknowledges every settings message, and publishes what stdin asks for.
// Beside it an echo client answers "bench/ping" on "bench/pong" (the benchmark's baseline).
//   node backend.js PORT CA CERT KEY
// stdout: "READY", then "MSG {topic, data, uuid}" (uuid: true/false, or null without id).
// stdin, one JSON object a line: {"topic", "data"[, "qos"]} publishes; {"autoAck": status
// or null} sets the acknowledgement; {"ping": text} publishes on the echo topic.
'use strict';
const fs = require('fs');
const readline = require('readline');
const mqtt = require('mqtt');
const validate = require('uuid-validate');

const [port, ca, cert, key] = process.argv.slice(2);
const options = {
  host: 'localhost', port: Number(port), protocol: 'mqtts',
  ca: fs.readFileSync(ca), cert: fs.readFileSync(cert), key: fs.readFileSync(key),
  rejectUnauthorized: true, reconnectPeriod: 200,
};
let autoAck = null;
let ready = 0;
const backend = mqtt.connect({ ...options, clientId: `backend-${process.pid}` });
const echo = mqtt.connect({ ...options, clientId: `echo-${process.pid}` });

function up() {
  if (++ready === 2) console.log('READY');
}
// Nagle's wait behind an unacknowledged earlier message would dominate every round trip.
const noDelay = (client) => client.stream && client.stream.setNoDelay && client.stream.setNoDelay(true);
backend.on('connect', () => { noDelay(backend); backend.subscribe(['wallbox/#', 'bench/pong'], { qos: 1 }, up); });
echo.on('connect', () => { noDelay(echo); echo.subscribe('bench/ping', { qos: 0 }, up); });
echo.on('message', (topic, payload) => echo.publish('bench/pong', payload, { qos: 0 }));

backend.on('message', (topic, payload) => {
  const data = payload.toString('utf8');
  let id = null;
  try {
    const object = JSON.parse(data);
    if (typeof object.CorrelationId === 'string') id = object.CorrelationId;
  } catch (e) { /* not JSON: reported as it is */ }
  console.log('MSG ' + JSON.stringify({ topic, data, uuid: id === null ? null : validate(id, 4) }));
  if (autoAck && id && /\/gridcodesettings\/v1$/.test(topic)) {
    const ack = topic.replace(/\/v1$/, '/ack/v1');
    backend.publish(ack, JSON.stringify({ CorrelationId: id, Status: autoAck }), { qos: 1 });
  }
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if ('autoAck' in command) autoAck = command.autoAck;
  if ('ping' in command) backend.publish('bench/ping', command.ping, { qos: 0 });
  if ('topic' in command) backend.publish(command.topic, command.data, { qos: command.qos ?? 1 });
}).on('close', () => { backend.end(true); echo.end(true); });
