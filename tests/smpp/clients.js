// SMPP client test peer for the shortwire Server busted tests and
// docs/shortwire.md; USAGE (printed by --help) lists its stdin commands.
'use strict';
require('./usage')(`usage: node tests/smpp/clients.js
Any number of SMPP client sessions (the npm package "smpp", installed by
scripts/setup.sh into tests/smpp), numbered by the driver. Prints "port 0"
when ready, then obeys one command per line on stdin and answers each with
one line; requests do not wait for their answer ("result" reads it later).
It exits at "quit" or when stdin ends.

Options:
  -h, --help                 this text

Commands on stdin:
  bind N PORT transceiver|transmitter|receiver SYSTEM_ID PASSWORD [ADDRESS_RANGE]  -> ok
  submit N FROM TO HEX [CODING]  a submit_sm                                 -> ok
  result N                   status of session N's last request: pending or status <s>
  received N                 deliver_sm received by session N (answered 0), JSON,
                             contents in hex
  unbind N                   -> ok
  raw N HEX                  bytes written as they are                       -> ok
  open N                     whether its socket is still open                -> true | false
  quit                       exit
`);
const smpp = require('smpp');
const defs = require('smpp/lib/defs');
const readline = require('readline');

defs.filters.message.decode = (value) => value;

const sessions = {};

function bytesOf(value) {
  if (Buffer.isBuffer(value)) return value;
  if (value && Buffer.isBuffer(value.message)) return value.message;
  return Buffer.alloc(0);
}

function request(n, send) {
  const entry = sessions[n];
  entry.result = 'pending';
  send(entry.session, (pdu) => { entry.result = 'status ' + pdu.command_status; });
  return 'ok';
}

const commands = {
  bind: (n, port, mode, systemId, password, range) => {
    const session = smpp.connect({host: '127.0.0.1', port: Number(port)});
    const entry = {session, result: 'pending', received: [], open: true};
    sessions[n] = entry;
    session.on('error', () => {});
    session.on('close', () => { entry.open = false; });
    session.on('deliver_sm', (pdu) => {
      entry.received.push({from: pdu.source_addr, to: pdu.destination_addr,
                           hex: bytesOf(pdu.message_payload || pdu.short_message).toString('hex'),
                           coding: pdu.data_coding});
      session.send(pdu.response());
    });
    session.on('enquire_link', (pdu) => session.send(pdu.response()));
    session.on('unbind', (pdu) => { session.send(pdu.response()); session.close(); });
    const fields = {system_id: systemId, password: password};
    if (range) fields.address_range = range;
    session['bind_' + mode](fields, (pdu) => { entry.result = 'status ' + pdu.command_status; });
    return 'ok';
  },
  submit: (n, from, to, hex, coding) => request(n, (session, done) =>
    session.submit_sm({source_addr: from, destination_addr: to, data_coding: Number(coding || 0),
                       short_message: Buffer.from(hex, 'hex')}, done)),
  result: (n) => sessions[n] ? sessions[n].result : 'no session',
  received: (n) => JSON.stringify(sessions[n] ? sessions[n].received : []),
  unbind: (n) => request(n, (session, done) => session.unbind({}, done)),
  raw: (n, hex) => { sessions[n].session.socket.write(Buffer.from(hex, 'hex')); return 'ok'; },
  open: (n) => String(Boolean(sessions[n] && sessions[n].open)),
};

process.stdout.write('port 0\n');
const lines = readline.createInterface({input: process.stdin});
lines.on('line', (line) => {
  const [name, ...args] = line.trim().split(/\s+/);
  if (name === 'quit') process.exit(0);
  const command = commands[name];
  let answer;
  try {
    answer = command ? command(...args) : 'unknown command';
  } catch (e) {
    answer = 'error ' + e.message;
  }
  process.stdout.write(answer + '\n');
});
lines.on('close', () => process.exit(0));
