// What every test CSMS does with a connecting station: report it, print each strict-validation
// failure or bad message as "FAIL id ...", accept its boots ("BOOT n reason") and heartbeats.
'use strict';

function greet(client, boots) {
  const id = client.identity;
  const say = (text) => console.log(id + ' ' + text);
  say('CONNECT');
  client.on('strictValidationFailure', (e) => console.log('FAIL ' + id + ' strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL ' + id + ' bad ' + (e.error && e.error.message)));
  client.handle('BootNotification', ({ params }) => {
    const n = (boots.get(id) || 0) + 1;
    boots.set(id, n);
    say('BOOT ' + n + ' ' + params.reason);
    return { currentTime: new Date().toISOString(), interval: 300, status: 'Accepted' };
  });
  client.handle('Heartbeat', () => ({ currentTime: new Date().toISOString() }));
  return say;
}

module.exports = { greet };
