// Counts a strict CSMS's calls to each station and the station's answers by message id, so that
// a suite can assert one answer per CALL over its whole run: a second answer to one id prints
// "FAIL <identity> twice <id>" at once, and summary() is the run's "ANSWERS calls=n answered=n
// twice=n".
'use strict';

const totals = { calls: 0, answered: 0, twice: 0 };

function watch(client, identity) {
  const answers = new Map(); // id of a call of the CSMS -> answers seen
  client.on('message', ({ message, outbound }) => {
    let frame;
    try {
      frame = JSON.parse(message.toString());
    } catch (e) {
      return;
    }
    if (!Array.isArray(frame)) return;
    const [type, id] = frame;
    if (outbound) {
      if (type === 2) {
        answers.set(id, 0);
        totals.calls++;
      }
      return;
    }
    if ((type !== 3 && type !== 4) || !answers.has(id)) return;
    const seen = answers.get(id) + 1;
    answers.set(id, seen);
    if (seen === 1) {
      totals.answered++;
      return;
    }
    totals.twice++;
    console.log('FAIL ' + identity + ' twice ' + id);
  });
}

const summary = () => `ANSWERS calls=${totals.calls} answered=${totals.answered} twice=${totals.twice}`;

module.exports = { watch, summary };
