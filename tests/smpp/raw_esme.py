#!/usr/bin/env python3
"""SMPP 3.4 client sessions written byte by byte from the PDU layout, with the
standard library only, for the shortwire Server specs. Driven by one command
per line on stdin, each answered with one line; prints "port 0" when ready.

  connect N PORT           session N, its answers read by a thread of its own
  connect_mute N PORT      session N that never reads what comes back
  bind N MODE SYSID PW RANGE   MODE receiver|transmitter|transceiver; "-" is empty
  submit N FROM TO SM PAYLOAD  submit_sm; SM and PAYLOAD (message_payload) in hex, "-" absent
  multi N FROM DESTS SM    submit_multi; DESTS comma separated, "@name" a distribution list
  raw N HEX                bytes as they stand
  flood N COUNT            COUNT enquire_links written at once from a thread
  flooded N                {"sent": bytes written so far, "done": true once the write ended}
  next N [SECONDS]         the next PDU that is no deliver_sm, as JSON, or "timeout"
  next_bytes N [SECONDS]   the same PDU as all its bytes in hex
  delivered N              the deliver_sm PDUs received, each answered with a
                           deliver_sm_resp of status 0 and an empty message_id
  deliver_answer N STATUS BODY [ID [IDBODY]]  answer the following ones with
                           that status (a number, 0x45 or 69) and body (hex, "-"
                           none); with ID, first a response of command_id ID
                           (hex), status 0 and body IDBODY (hex, none by
                           default) with the same sequence_number and an
                           enquire_link, the answer written once that is
                           answered
  closed N                 whether the centre closed the session
  quit                     exit
"""
import argparse
import json
import queue
import socket
import struct
import threading

from rawpdu import ENQUIRE_LINK, Answers, cstring, first_response, pdu, read_pdu, serve_commands

BIND = {"receiver": 0x00000001, "transmitter": 0x00000002, "transceiver": 0x00000009}
SUBMIT_SM, SUBMIT_MULTI, DELIVER_SM, DELIVER_SM_RESP = 0x00000004, 0x00000021, 0x00000005, 0x80000005
SUBMIT_MULTI_RESP, MESSAGE_PAYLOAD = 0x80000021, 0x0424


def read_cstring(body, at):
    end = body.index(b"\0", at)
    return body[at:end].decode("latin-1"), end + 1


def message_fields(short_message, payload):
    # esm_class, protocol_id, priority_flag, schedule_delivery_time,
    # validity_period, registered_delivery, replace_if_present_flag,
    # data_coding, sm_default_msg_id, sm_length, short_message, TLVs
    fields = b"\0\0\0" + b"\0" + b"\0" + b"\0\0\0\0" + bytes([len(short_message)]) + short_message
    if payload is not None:
        fields += struct.pack(">HH", MESSAGE_PAYLOAD, len(payload)) + payload
    return fields


def unhex(text):
    return None if text == "-" else bytes.fromhex(text)


class Session:
    def __init__(self, port, reading):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sequence = 0
        self.answers = queue.Queue()  # (PDU as JSON, its bytes in hex)
        self.delivered = []
        self.deliver_answer = (0, b"\0", None)  # status, body, response written first
        self.held = Answers()
        self.closed = False
        self.sent = 0
        self.flood_done = False
        self.lock = threading.Lock()
        if reading:
            threading.Thread(target=self.read, daemon=True).start()

    def send(self, command_id, body):
        self.sequence += 1
        self.sock.sendall(pdu(command_id, body, self.sequence))

    def read(self):
        try:
            while True:
                command_id, status, sequence, body = read_pdu(self.sock)
                if command_id == DELIVER_SM:
                    self.delivered.append(self.describe_deliver(body))
                    with self.lock:
                        answer_status, answer_body, first = self.deliver_answer
                    self.held.write(self.sock, first, pdu(DELIVER_SM_RESP, answer_body, sequence, answer_status),
                                    sequence)
                elif not self.held.release(self.sock, command_id, sequence):
                    whole = pdu(command_id, body, sequence, status)
                    self.answers.put((self.describe(command_id, status, sequence, body), whole.hex()))
        except (EOFError, OSError):
            self.closed = True

    @staticmethod
    def describe(command_id, status, sequence, body):
        answer = {"id": command_id, "status": status, "sequence": sequence}
        if command_id == SUBMIT_MULTI_RESP and body:
            answer["message_id"], at = read_cstring(body, 0)
            count, at = body[at], at + 1  # no_unsuccess
            failed = []
            for _ in range(count):
                address, at = read_cstring(body, at + 2)  # after ton and npi
                failed.append([address, struct.unpack(">I", body[at:at + 4])[0]])
                at += 4
            answer["failed"] = failed
        return answer

    @staticmethod
    def describe_deliver(body):
        _, at = read_cstring(body, 0)  # service_type
        source, at = read_cstring(body, at + 2)
        destination, at = read_cstring(body, at + 2)
        at += 3
        _, at = read_cstring(body, at)
        _, at = read_cstring(body, at)
        coding = body[at + 2]
        length = body[at + 4]
        return {"from": source, "to": destination, "coding": coding, "hex": body[at + 5:at + 5 + length].hex()}

    def flood(self, count):
        one = pdu(ENQUIRE_LINK, b"", 1)
        blob = one * count
        try:
            view = memoryview(blob)
            while view:
                # In pieces: a blocking send of the whole blob would report its
                # progress only once, at the end.
                written = self.sock.send(view[:65536])
                with self.lock:
                    self.sent += written
                view = view[written:]
        except OSError:
            pass
        with self.lock:
            self.flood_done = True


def main():
    # No arguments: --help prints the docstring, anything else is refused.
    parser = argparse.ArgumentParser(prog="python3 tests/smpp/raw_esme.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.parse_args()
    sessions = {}
    print("port 0", flush=True)

    def handle(command, args):
        if command in ("connect", "connect_mute"):
            sessions[args[0]] = Session(int(args[1]), command == "connect")
            return None
        s = sessions[args[0]]
        if command == "bind":
            text = [("" if a == "-" else a) for a in args[2:5]]
            body = cstring(text[0]) + cstring(text[1]) + cstring("") + b"\x34\0\0" + cstring(text[2])
            s.send(BIND[args[1]], body)
        elif command == "submit":
            body = cstring("") + b"\x01\x01" + cstring(args[1]) + b"\x01\x01" + cstring(args[2])
            s.send(SUBMIT_SM, body + message_fields(unhex(args[3]) or b"", unhex(args[4])))
        elif command == "multi":
            destinations = args[2].split(",")
            body = cstring("") + b"\x01\x01" + cstring(args[1]) + bytes([len(destinations)])
            for d in destinations:
                body += b"\x02" + cstring(d[1:]) if d.startswith("@") else b"\x01\x01\x01" + cstring(d)
            s.send(SUBMIT_MULTI, body + message_fields(unhex(args[3]) or b"", None))
        elif command == "raw":
            s.sock.sendall(bytes.fromhex(args[1]))
        elif command == "flood":
            threading.Thread(target=s.flood, args=(int(args[1]),), daemon=True).start()
        elif command == "flooded":
            with s.lock:
                return json.dumps({"sent": s.sent, "done": s.flood_done})
        elif command in ("next", "next_bytes"):
            try:
                described, whole = s.answers.get(timeout=float(args[1]) if len(args) > 1 else 2)
            except queue.Empty:
                return "timeout"
            return json.dumps(described) if command == "next" else whole
        elif command == "delivered":
            return json.dumps(s.delivered)
        elif command == "deliver_answer":
            with s.lock:
                s.deliver_answer = (int(args[1], 0), unhex(args[2]) or b"", first_response(args[3:]))
        elif command == "closed":
            return "true" if s.closed else "false"
        else:
            return "unknown command " + command
        return None

    serve_commands(handle)


if __name__ == "__main__":
    main()
