// SMPP message-centre test peer for the shortwire busted tests and
// docs/shortwire.md; USAGE (printed by --help) lists its stdin commands.
'use strict';
require('./usage')(`usage: node tests/smpp/peer.js
An SMPP 3.4 message centre (the npm package "smpp", installed by
scripts/setup.sh into tests/smpp): listens on a free loopback port, prints
"port <n>", accepts every bind and submit, then obeys one command per line on
stdin, answering each with one line. It exits at "quit" or when stdin ends.

Options:
  -h, --help                 this text

Commands on stdin:
  bindstatus N               command_status for later binds (0 accepts)      -> ok
  submitstatus N             command_status for later submits                -> ok
  binds                      the binds received, JSON                        -> [...]
  submits                    the submits received, JSON, contents in hex     -> [...]
  deliver FROM TO HEX [CODING]  a deliver_sm to the last bound session       -> status <n>
  flood N FROM TO            N deliver_sm without waiting for answers        -> ok
  raw HEX                    bytes written as they are to the last session   -> ok
  nacks                      generic_nacks received, JSON statuses           -> [...]
  unbind                     an unbind to the last session, answered         -> ok
  drop                       closes every session's socket                   -> ok
  sessions                   open sessions                                   -> <n>
  quit                       exit
`);
const smpp = require('smpp');
const defs = require('smpp/lib/defs');
const readline = require('readline');

// Contents are compared as bytes: no decoding of short_message or payload.
defs.filters.message.decode = (value) => value;
if (defs.tlvs.message_payload.filter) defs.tlvs.message_payload.filter = undefined;

let bindStatus = 0;
let submitStatus = 0;
const binds = [];
const submits = [];
const nacks = [];
const sessions = [];
let last = null;

function bytesOf(value) {
  if (Buffer.isBuffer(value)) return value;
  if (value && Buffer.isBuffer(value.message)) return value.message;
  return Buffer.alloc(0);
}

const server = smpp.createServer((session) => {
  sessions.push(session);
  session.on('error', () => {});
  session.on('close', () => sessions.splice(sessions.indexOf(session), 1));
  const onBind = (pdu) => {
    binds.push({command: pdu.command, system_id: pdu.system_id, password: pdu.password,
                system_type: pdu.system_type, address_range: pdu.address_range});
    session.send(pdu.response({command_status: bindStatus}));
    if (bindStatus === 0) last = session;
  };
  session.on('bind_transceiver', onBind);
  session.on('bind_transmitter', onBind);
  session.on('bind_receiver', onBind);
  const onSubmit = (pdu) => {
    const payload = bytesOf(pdu.message_payload);
    submits.push({command: pdu.command, from: pdu.source_addr, to: pdu.destination_addr || (pdu.dest_address && pdu.dest_address[0] && pdu.dest_address[0].destination_addr),
                  hex: bytesOf(pdu.short_message).toString('hex'), payload: payload.toString('hex'),
                  coding: pdu.data_coding, esm: pdu.esm_class});
    session.send(pdu.response({command_status: submitStatus, message_id: String(submits.length)}));
  };
  session.on('submit_sm', onSubmit);
  session.on('submit_multi', onSubmit);
  session.on('enquire_link', (pdu) => session.send(pdu.response()));
  session.on('unbind', (pdu) => { session.send(pdu.response()); session.close(); });
  session.on('generic_nack', (pdu) => nacks.push(pdu.command_status));
});

function deliverPdu(from, to, hex, coding) {
  return {source_addr: from, destination_addr: to, data_coding: coding, short_message: Buffer.from(hex, 'hex')};
}

const commands = {
  bindstatus: (n) => { bindStatus = Number(n); return 'ok'; },
  submitstatus: (n) => { submitStatus = Number(n); return 'ok'; },
  binds: () => JSON.stringify(binds),
  submits: () => JSON.stringify(submits),
  nacks: () => JSON.stringify(nacks),
  sessions: () => String(sessions.length),
  deliver: (from, to, hex, coding) => new Promise((resolve) => {
    if (!last) return resolve('no session');
    last.deliver_sm(deliverPdu(from, to, hex || '', Number(coding || 0)),
                    (resp) => resolve('status ' + resp.command_status));
  }),
  flood: (n, from, to) => {
    for (let i = 0; i < Number(n); i++) last.deliver_sm(deliverPdu(from, to, Buffer.from('m' + i).toString('hex'), 0));
    return 'ok';
  },
  raw: (hex) => { last.socket.write(Buffer.from(hex, 'hex')); return 'ok'; },
  unbind: () => new Promise((resolve) => { last.unbind({}, () => resolve('ok')); }),
  drop: () => { sessions.slice().forEach((s) => s.socket.destroy()); return 'ok'; },
};

server.listen(0, '127.0.0.1', () => {
  process.stdout.write('port ' + server.address().port + '\n');
  const lines = readline.createInterface({input: process.stdin});
  let chain = Promise.resolve();
  lines.on('line', (line) => {
    chain = chain.then(async () => {
      const [name, ...args] = line.trim().split(/\s+/);
      if (name === 'quit') process.exit(0);
      const command = commands[name];
      const answer = command ? await command(...args) : 'unknown command';
      process.stdout.write(answer + '\n');
    });
  });
  lines.on('close', () => process.exit(0));
});
