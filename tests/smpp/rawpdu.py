"""What the two raw SMPP peers share: the pieces of the PDU layout they write
and read, and the stdin command loop the specs drive them by."""
import struct
import sys


def cstring(text):
    return text.encode("latin-1") + b"\0"


def pdu(command_id, body, sequence, status=0):
    return struct.pack(">IIII", 16 + len(body), command_id, status, sequence) + body


ENQUIRE_LINK, ENQUIRE_LINK_RESP = 0x00000015, 0x80000015


def first_response(words):
    """What the optional words ID [IDBODY] (hex) of a command describe: a
    response of that command_id, status 0 and body (none by default) written
    before an answer, as (command_id, body); None without them."""
    return (int(words[0], 16), bytes.fromhex(words[1]) if len(words) > 1 else b"") if words else None


class Answers:
    """Writes answers, each after the response first_response gave (if any)
    with the same sequence_number. Between the two goes an enquire_link, and
    the answer waits for its enquire_link_resp: the other side has then read
    the first response before the answer comes. Answers are held per
    connection: a new session starts its sequence_numbers again, and the old
    one's late enquire_link_resp must not take the new session's answer."""

    def __init__(self):
        self.held = {}  # (connection, enquire_link sequence_number): the answer waiting for its response

    def write(self, sock, first, answer, sequence):
        if first:
            self.held[(sock, sequence)] = answer
            answer = pdu(first[0], first[1], sequence) + pdu(ENQUIRE_LINK, b"", sequence)
        sock.sendall(answer)

    def release(self, sock, command_id, sequence):
        """Writes the answer that waited for this PDU; False when it is no
        enquire_link_resp an answer waited for."""
        answer = self.held.pop((sock, sequence), None) if command_id == ENQUIRE_LINK_RESP else None
        if answer is not None:
            sock.sendall(answer)
        return answer is not None


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_pdu(sock):
    """(command_id, status, sequence, body) of the next PDU; EOFError at the end."""
    length, command_id, status, sequence = struct.unpack(">IIII", read_exactly(sock, 16))
    return command_id, status, sequence, read_exactly(sock, length - 16)


def serve_commands(handle):
    """One answer line per command line until "quit" or the end of stdin.
    handle(command, args) gives the answer, None for "ok"; what it raises is
    answered as "error ...", which the spec fails on."""
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        try:
            answer = handle(words[0], words[1:])
        except Exception as error:
            answer = "error %s" % error
        print("ok" if answer is None else answer, flush=True)
