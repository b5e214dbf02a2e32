// A strict OCPP 2.0.1 CSMS on npm "ocpp-rpc" for the station's certificates. The schemas know
// the station's own values (TavoPECertificate, SignTavoPECertificate, ChargingStationCertificate20).
//   node certificate_csms.js <pki dir>
// The station's identity "<script>-<anything>" picks how SignCertificate is answered:
//   accept (Accepted), autosign (Accepted; once three CSRs came, each signed by the PKI's
//   csms_root goes back as CertificateSigned without certificateType, the OCPP one last, as
//   its installation reconnects the station), reject (Rejected), error (a CALLERROR
//   FormatViolation), silent (never); trial
//   (Accepted; once it installed a CSMS root on the station it refuses the station's connections).
// Commands on stdin, one a line: "<identity> <Action> <JSON params>" calls the station.
// Prints "PORT n", then lines led by the identity: "CONNECT", "BOOT n reason", "STATUS s",
// "SECURITY type", "SIGN certificateType", "SIGNED status", "RESULT Action <JSON answer>",
// "ERROR Action code", and "FAIL id ..." for every strict-validation failure or bad message.
'use strict';
const { greet } = require('./station_client');
const { RPCServer, createRPCError } = require('ocpp-rpc');
const oneAnswer = require('../../../../../libs/sendal/tests/peers/one_answer.js');
const { strictValidator } = require('../../../../../platform/npm/strict_schemas');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const pki = process.argv[2];

const server = new RPCServer({
  protocols: ['ocpp2.0.1'],
  strictMode: true,
  strictModeValidators: [strictValidator()],
});
const refused = new Set();
server.auth((accept, reject, handshake) =>
  refused.has(handshake.identity) ? reject(401) : accept({ identity: handshake.identity }));

const clients = new Map();
const boots = new Map();
const pending = new Map();

function sign(csr) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'csr-'));
  fs.writeFileSync(path.join(dir, 'csr.pem'), csr);
  const pem = execFileSync('openssl', ['x509', '-req', '-in', path.join(dir, 'csr.pem'),
    '-CA', path.join(pki, 'csms_root.pem'), '-CAkey', path.join(pki, 'csms_root.key'),
    '-set_serial', String(Date.now()), '-days', '365'], { stdio: ['ignore', 'pipe', 'ignore'] });
  fs.rmSync(dir, { recursive: true });
  return pem.toString();
}

server.on('client', (client) => {
  const id = client.identity;
  oneAnswer.watch(client, id); // a second answer to one call prints "FAIL id twice msgId"
  const script = id.split('-')[0];
  const say = greet(client, boots);
  clients.set(id, client);
  client.handle('StatusNotification', ({ params }) => {
    say('STATUS ' + params.connectorStatus);
    return {};
  });
  client.handle('SecurityEventNotification', ({ params }) => {
    say('SECURITY ' + params.type);
    return {};
  });
  client.handle('SignCertificate', ({ params }) => {
    say('SIGN ' + (params.certificateType || '-'));
    if (script === 'silent') return new Promise(() => {});
    if (script === 'reject') return { status: 'Rejected' };
    // As a plain OCPP 2.0.1 CSMS answers a certificate type it does not know.
    if (script === 'error') throw createRPCError('FormatViolation', 'certificateType must be equal to one of the allowed values');
    if (script === 'autosign') {
      const csrs = pending.get(id) || [];
      csrs.push(params);
      pending.set(id, csrs);
      if (csrs.length === 3) {
        pending.delete(id);
        const last = (p) => (p.certificateType === 'ChargingStationCertificate' ? 1 : 0);
        csrs.sort((a, b) => last(a) - last(b));
        setTimeout(async () => {
          for (const p of csrs) {
            try {
              const answer = await client.call('CertificateSigned', { certificateChain: sign(p.csr) });
              say('SIGNED ' + answer.status);
            } catch (err) {
              say('ERROR CertificateSigned ' + (err.rpcErrorCode || err.message));
            }
          }
        }, 50);
      }
    }
    return { status: 'Accepted' };
  });
});

// The test's end closes stdin, also when it dies: the CSMS ends with it.
const commands = readline.createInterface({ input: process.stdin });
commands.on('close', () => process.exit(0));
commands.on('line', async (line) => {
  const [id, action, ...rest] = line.split(' ');
  const client = clients.get(id);
  if (!client) return console.log(id + ' ERROR ' + action + ' no-client');
  const params = JSON.parse(rest.join(' ') || '{}');
  if (id.startsWith('trial-') && action === 'InstallCertificate' && params.certificateType === 'CSMSRootCertificate')
    refused.add(id);
  try {
    const answer = await client.call(action, params);
    console.log(id + ' RESULT ' + action + ' ' + JSON.stringify(answer));
  } catch (err) {
    console.log(id + ' ERROR ' + action + ' ' + (err.rpcErrorCode || err.message));
  }
});

server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
