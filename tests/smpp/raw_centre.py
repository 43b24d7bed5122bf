#!/usr/bin/env python3
"""An SMPP 3.4 message centre written byte by byte from the PDU layout, with
the standard library only, for the shortwire Client specs. It listens on a
port of its own (printed as "port N" when ready), accepts every bind (system_id
"centre"), answers enquire_link and unbind, and serves the newest session.
Driven by one command per line on stdin, each answered with one line:

  after_bind HEX           bytes written right after the next bind's answer
  answer KIND STATUS BODY [ID [IDBODY]]  answer every following bind, submit
                           (submit_sm) or multi (submit_multi), as KIND says,
                           with its response of that status (a number, 0x45 or
                           69) and body (hex, "-" none); with ID, first a
                           response of command_id ID (hex), status 0 and body
                           IDBODY (hex, none by default) with the same
                           sequence_number and an enquire_link, the answer
                           written once that is answered; submits are not
                           answered until then
  raw HEX                  bytes written now, as they stand
  deliver FROM TO TEXT     deliver_sm of TEXT (latin-1)
  next [SECONDS]           the next PDU the client sent that is no bind,
                           enquire_link, unbind or answered submit, as JSON
                           (its "bytes" all of it in hex), or "timeout"
  binds                    how many binds were answered
  quit                     exit
"""
import argparse
import json
import queue
import socket
import threading

from rawpdu import ENQUIRE_LINK, Answers, cstring, first_response, pdu, read_pdu, serve_commands

BINDS = (0x00000001, 0x00000002, 0x00000009)
UNBIND, DELIVER_SM = 0x00000006, 0x00000005
KINDS = {"bind": BINDS, "submit": (0x00000004,), "multi": (0x00000021,)}
RESPONSE = 0x80000000


class Centre:
    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.lock = threading.Lock()
        self.session = None
        self.after_bind = b""
        self.binds = 0
        self.answers = {"bind": (0, cstring("centre"), None)}  # KIND: (status, body, PDU written first)
        self.sequence = 0
        self.received = queue.Queue()
        self.held = Answers()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            sock, _ = self.listener.accept()
            with self.lock:
                self.session = sock
            threading.Thread(target=self.read, args=(sock,), daemon=True).start()

    def send(self, data):
        with self.lock:
            self.session.sendall(data)

    def read(self, sock):
        try:
            while True:
                command_id, status, sequence, body = read_pdu(sock)
                kind = next((k for k, ids in KINDS.items() if command_id in ids), None)
                with self.lock:
                    answer = self.answers.get(kind)
                    if self.held.release(sock, command_id, sequence):
                        continue
                if answer:
                    answer_status, answer_body, first = answer
                    answer = pdu(command_id | RESPONSE, answer_body, sequence, answer_status)
                if command_id in BINDS:
                    with self.lock:
                        self.binds += 1
                        extra, self.after_bind = self.after_bind, b""
                        self.held.write(sock, first, answer + extra, sequence)
                elif answer:
                    with self.lock:
                        self.held.write(sock, first, answer, sequence)
                elif command_id == ENQUIRE_LINK:
                    with self.lock:
                        sock.sendall(pdu(command_id | RESPONSE, b"", sequence))
                elif command_id == UNBIND:
                    with self.lock:
                        sock.sendall(pdu(command_id | RESPONSE, b"", sequence))
                    return
                else:
                    self.received.put({"id": command_id, "status": status, "sequence": sequence,
                                       "body": body.hex(), "bytes": pdu(command_id, body, sequence, status).hex()})
        except (EOFError, OSError):
            pass

    def deliver(self, source, destination, text):
        message = text.encode("latin-1")
        # service_type, source ton/npi/addr, destination ton/npi/addr,
        # esm_class, protocol_id, priority_flag, schedule_delivery_time,
        # validity_period, registered_delivery, replace_if_present_flag,
        # data_coding, sm_default_msg_id, sm_length, short_message
        body = (cstring("") + b"\x01\x01" + cstring(source) + b"\x01\x01" + cstring(destination) + b"\0\0\0" +
                b"\0" + b"\0" + b"\0\0\0\0" + bytes([len(message)]) + message)
        with self.lock:
            self.sequence += 1
            sequence = self.sequence
        self.send(pdu(DELIVER_SM, body, sequence))


def main():
    parser = argparse.ArgumentParser(prog="python3 tests/smpp/raw_centre.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.parse_args()
    centre = Centre()
    print("port %d" % centre.listener.getsockname()[1], flush=True)

    def handle(command, args):
        if command == "after_bind":
            with centre.lock:
                centre.after_bind = bytes.fromhex(args[0])
        elif command == "answer":
            if args[0] not in KINDS:
                return "unknown kind " + args[0]
            with centre.lock:
                centre.answers[args[0]] = (int(args[1], 0), b"" if args[2] == "-" else bytes.fromhex(args[2]),
                                           first_response(args[3:]))
        elif command == "raw":
            centre.send(bytes.fromhex(args[0]))
        elif command == "deliver":
            centre.deliver(args[0], args[1], args[2])
        elif command == "next":
            try:
                return json.dumps(centre.received.get(timeout=float(args[0]) if args else 2))
            except queue.Empty:
                return "timeout"
        elif command == "binds":
            with centre.lock:
                return str(centre.binds)
        else:
            return "unknown command " + command
        return None

    serve_commands(handle)


if __name__ == "__main__":
    main()
