// A strict CSMS on npm "ocpp-rpc" (OCPP 1.6 and 2.0.1) that answers as the test plans: late,
// never, twice or with an error, and that watches the station's CALLs one at a time.
//   node slow_csms.js [--timeout MS]
// Standard input, one command a line:
//   PLAN <action> <mode>[,<mode>...]  the answers to the action's next calls, one mode each,
//                                     the last one for every call after them. Modes: "now"
//                                     (the default), "late:MS", "hold" (until RELEASE),
//                                     "never", "stuck[:MS]" (never answered: the CSMS works on
//                                     it for MS or until DROP, then lets it go, "DROPPED
//                                     <action> <id>"), "twice" (the result sent a second
//                                     time), "error" (a CALLERROR). "PLANNED <action>" once
//                                     taken.
//   RELEASE <id>                      a held call is answered now.
//   DROP <id>                         a stuck call is let go unanswered now.
//   GONE <id>                         the station gave the call up: it no longer counts as open
//                                     ("GONE <id>" once taken).
//   SILENT <ms>                       for the next ms no call is answered, ever, whatever the
//                                     plans: each is read and dropped, as by a CSMS whose back
//                                     end is away, so that the same id may come again ("SILENT
//                                     <ms>" once taken, "SPEAKS" at its end); the link stays up
//                                     and its pings are answered.
// While the CSMS works on a call (late, hold, never, stuck), it refuses every repeat of its id on
// the connection with a CALLERROR RpcFrameworkError "Already processing a call with message ID:
// <id>", as ocpp-rpc words it (ocpp-rpc itself refuses only the first repeat and takes the next
// as a new call).
// A call stays open until it is answered, or for --timeout MS (the station's CALL time-out)
// when given. Prints "PORT n", "CONNECT identity", "CALL <action> <id> <payload>" for every
// CALL received, "ANSWER <action> <id>" for every answer sent, "UNANSWERED <action> <id>" for
// every call that came during a silence, "CALLERROR <id> <code> <description>" for every error
// answer sent, and "FAIL ..." for a CALL that
// came while another was open ("FAIL overlap <id> while <id>"), a strict-validation failure or
// a bad message.
'use strict';
const readline = require('readline');
const { RPCServer, createRPCError, NOREPLY } = require('ocpp-rpc');

const option = (name, fallback) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
};
const openFor = Number(option('timeout', '0'));

let nextTransaction = 7200;
const now = () => new Date().toISOString();
const accepted = { status: 'Accepted' };
const answers = {
  'ocpp2.0.1': {
    BootNotification: () => ({ currentTime: now(), interval: 300, status: 'Accepted' }),
    Heartbeat: () => ({ currentTime: now() }),
    Authorize: () => ({ idTokenInfo: accepted }),
    NotifyEVChargingNeeds: () => ({ status: 'Accepted' }),
  },
  'ocpp1.6': {
    BootNotification: () => ({ currentTime: now(), interval: 300, status: 'Accepted' }),
    Heartbeat: () => ({ currentTime: now() }),
    Authorize: () => ({ idTagInfo: accepted }),
    StartTransaction: () => ({ transactionId: nextTransaction++, idTagInfo: accepted }),
    StopTransaction: () => ({}),
  },
};

const plans = new Map(); // action -> modes still to use
const held = new Map(); // message id -> answer function
const working = new Set(); // message ids of the calls the CSMS still works on
const stuck = new Map(); // message id -> the function that lets it go
let silentUntil = 0;
const open = new Map(); // message id -> time it came

const modeFor = (action) => {
  const modes = plans.get(action) || ['now'];
  return modes.length > 1 ? modes.shift() : modes[0];
};
const stillOpen = (since) => !openFor || Date.now() - since < openFor;

const server = new RPCServer({ protocols: ['ocpp1.6', 'ocpp2.0.1'], strictMode: true });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));
server.on('client', (c) => {
  console.log('CONNECT ' + c.identity);
  c.on('strictValidationFailure', (e) => console.log('FAIL strict ' + e.method + ' ' + (e.error && e.error.message)));
  c.on('badMessage', (e) => console.log('FAIL bad ' + (e.error && e.error.message)));
  c.on('close', () => {
    open.clear();
    working.clear();
  });
  // The answers of calls dropped in a silence are never sent.
  const dropped = new Set();
  const sendRaw = c.sendRaw.bind(c);
  c.sendRaw = (message) => {
    try {
      const [type, id] = JSON.parse(message);
      if ((type === 3 || type === 4) && dropped.delete(id)) return;
    } catch (e) {
      // not ours to judge
    }
    sendRaw(message);
  };
  c.on('message', ({ message, outbound }) => {
    let frame;
    try {
      frame = JSON.parse(message.toString());
    } catch (e) {
      return;
    }
    if (!Array.isArray(frame)) return;
    const [type, id, action] = frame;
    if (outbound) {
      if (type === 3 || type === 4) open.delete(id);
      if (type === 4) console.log(`CALLERROR ${id} ${frame[2]} ${frame[3]}`);
      return;
    }
    if (type !== 2) return;
    console.log(`CALL ${action} ${id} ${JSON.stringify(frame[3])}`);
    for (const [other, since] of open) {
      if (stillOpen(since)) console.log(`FAIL overlap ${id} while ${other}`);
    }
    open.set(id, Date.now());
  });
  const table = answers[c.protocol] || {};
  c.handle(({ method, params, messageId }) => {
    if (Date.now() < silentUntil) {
      console.log(`UNANSWERED ${method} ${messageId}`);
      dropped.add(messageId);
      return table[method] ? table[method](params) : {};
    }
    if (working.has(messageId))
      throw createRPCError('RpcFrameworkError', `Already processing a call with message ID: ${messageId}`);
    const answer = () => {
      console.log(`ANSWER ${method} ${messageId}`);
      return table[method] ? table[method](params) : {};
    };
    const work = (promise) => {
      working.add(messageId);
      return promise.finally(() => working.delete(messageId));
    };
    const [mode, ms] = modeFor(method).split(':');
    switch (mode) {
      case 'late':
        return work(new Promise((resolve) => setTimeout(() => resolve(answer()), Number(ms))));
      case 'hold':
        return work(new Promise((resolve) => held.set(messageId, () => resolve(answer()))));
      case 'never':
        return work(new Promise(() => {}));
      case 'stuck':
        return work(new Promise((resolve) => {
          const drop = () => {
            stuck.delete(messageId);
            console.log(`DROPPED ${method} ${messageId}`);
            resolve(NOREPLY);
          };
          stuck.set(messageId, drop);
          if (ms) setTimeout(drop, Number(ms));
        }));
      case 'error':
        console.log(`ANSWER ${method} ${messageId} error`);
        throw createRPCError('InternalError', 'planned refusal');
      case 'twice': {
        const result = answer();
        setTimeout(() => {
          console.log(`ANSWER ${method} ${messageId} again`);
          c.sendRaw(JSON.stringify([3, messageId, result]));
        }, 50);
        return result;
      }
      default:
        return answer();
    }
  });
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [command, first, second] = line.trim().split(/\s+/);
  if (command === 'PLAN') {
    plans.set(first, second.split(','));
    console.log('PLANNED ' + first);
  } else if (command === 'RELEASE' && held.has(first)) {
    held.get(first)();
    held.delete(first);
  } else if (command === 'DROP' && stuck.has(first)) {
    stuck.get(first)();
  } else if (command === 'SILENT') {
    silentUntil = Date.now() + Number(first);
    console.log('SILENT ' + first);
    setTimeout(() => console.log('SPEAKS'), Number(first));
  } else if (command === 'GONE') {
    open.delete(first);
    console.log('GONE ' + first);
  }
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
