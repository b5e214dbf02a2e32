// A strict OCPP 1.6 CSMS on npm "ocpp-rpc" that answers the station's requests and, on the
// line "CALLS" on stdin, sends each CSMS action once with a valid payload.
//   node calls16.js
// Prints "PORT n", "CONNECT identity", "CALL action messageId [tx=transactionId]", "ANSWER action result" (the
// answer's status or the CALLERROR's code), "ALLDONE", and "FAIL ..." for every strict-validation
// failure or bad message.
'use strict';
const readline = require('readline');
const { RPCServer } = require('ocpp-rpc');
const oneAnswer = require('../../../../../../libs/sendal/tests/peers/one_answer.js');

const profile = {
  chargingProfileId: 1, stackLevel: 0, chargingProfilePurpose: 'TxProfile', chargingProfileKind: 'Absolute',
  chargingSchedule: { chargingRateUnit: 'A', chargingSchedulePeriod: [{ startPeriod: 0, limit: 16 }] },
};
const calls = [
  ['CancelReservation', { reservationId: 1 }],
  ['ChangeAvailability', { connectorId: 1, type: 'Operative' }],
  ['ChangeConfiguration', { key: 'HeartbeatInterval', value: '60' }],
  ['ClearCache', {}],
  ['ClearChargingProfile', { id: 1 }],
  ['DataTransfer', { vendorId: 'org.example', data: 'x' }],
  ['GetCompositeSchedule', { connectorId: 1, duration: 60 }],
  ['GetConfiguration', { key: ['HeartbeatInterval'] }],
  ['GetDiagnostics', { location: 'ftp://127.0.0.1/diag' }],
  ['GetLocalListVersion', {}],
  ['RemoteStartTransaction', { idTag: 'TAG', connectorId: 1, chargingProfile: profile }],
  ['RemoteStopTransaction', { transactionId: 1 }],
  ['ReserveNow', { connectorId: 1, expiryDate: '2030-01-01T00:00:00Z', idTag: 'TAG', reservationId: 1 }],
  ['Reset', { type: 'Soft' }],
  ['SendLocalList', { listVersion: 1, updateType: 'Full', localAuthorizationList: [{ idTag: 'A', idTagInfo: { status: 'Accepted' } }] }],
  ['SetChargingProfile', { connectorId: 1, csChargingProfiles: profile }],
  ['TriggerMessage', { requestedMessage: 'Heartbeat' }],
  ['UnlockConnector', { connectorId: 1 }],
  ['UpdateFirmware', { location: 'https://127.0.0.1/fw', retrieveDate: '2030-01-01T00:00:00Z' }],
  ['CertificateSigned', { certificateChain: '-----BEGIN CERTIFICATE-----' }],
  ['ExtendedTriggerMessage', { requestedMessage: 'StatusNotification', connectorId: 1 }],
  ['GetLog', { logType: 'SecurityLog', requestId: 1, log: { remoteLocation: 'ftp://127.0.0.1/log' } }],
  ['InstallCertificate', { certificateType: 'ManufacturerRootCertificate', certificate: 'PEM' }],
  ['GetInstalledCertificateIds', { certificateType: 'ManufacturerRootCertificate' }],
];

const server = new RPCServer({ protocols: ['ocpp1.6'], strictMode: ['ocpp1.6'] });
server.auth((accept, reject, handshake) => accept({ identity: handshake.identity }));
const now = () => new Date().toISOString().replace(/\.\d+Z$/, 'Z');
server.on('client', (client) => {
  console.log('CONNECT ' + client.identity);
  oneAnswer.watch(client, client.identity); // a second answer to one call prints "FAIL id twice msgId"
  client.on('strictValidationFailure', (e) => console.log('FAIL strict ' + (e.error && e.error.message)));
  client.on('badMessage', (e) => console.log('FAIL bad ' + (e.error && e.error.message)));
  client.handle(({ method, messageId, params }) => {
    const tx = params && params.transactionId !== undefined ? ' tx=' + params.transactionId : '';
    console.log('CALL ' + method + ' ' + messageId + tx);
    if (method === 'BootNotification') return { currentTime: now(), interval: 300, status: 'Accepted' };
    if (method === 'Heartbeat') return { currentTime: now() };
    if (method === 'StartTransaction') return { idTagInfo: { status: 'Accepted' }, transactionId: 42 };
    return {};
  });
  readline.createInterface({ input: process.stdin }).on('line', async (line) => {
    if (line.trim() !== 'CALLS') return;
    for (const [action, params] of calls) {
      try {
        const answer = await client.call(action, params, { callTimeoutMs: 5000 });
        console.log('ANSWER ' + action + ' ' + (answer.status || JSON.stringify(answer)));
      } catch (err) {
        console.log('ANSWER ' + action + ' ' + (err.rpcErrorCode || err.message));
      }
    }
    console.log('ALLDONE');
  });
});
server.listen(0, '127.0.0.1').then((http) => console.log('PORT ' + http.address().port));
