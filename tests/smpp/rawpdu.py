"""What the two raw SMPP peers share: the pieces of the PDU layout they write
and read, and the stdin command loop the specs drive them by."""
import struct
import sys


def cstring(text):
    return text.encode("latin-1") + b"\0"


def pdu(command_id, body, sequence, status=0):
    return struct.pack(">IIII", 16 + len(body), command_id, status, sequence) + body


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
