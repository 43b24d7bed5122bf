"""A Cassandra Thrift node that answers every call with one crafted reply,
written from Thrift's framed binary layout alone: a 4-byte big-endian frame
length, then a strict message (0x8001 version, message type, method name,
sequence id) and the result struct (field type byte, field id, value; a 0
byte ends a struct). It prints "port <n>", serves every connection on that
loopback port, leaves each open after its replies, and stops at the end of
its input. The reply is the named case:

  string      a get_slice result whose one column's name claims 2^31-1 bytes
  list        a get_slice result claiming 4,000,000 columns, none sent
  count       a get_slice result claiming 2^31-1 columns, none sent
  entries     a get_slice result of 2,500,000 empty columns, one byte each
  i64s        an unknown result field: a list claiming 2^28 i64 values
  map         an unknown result field: a map claiming 0x7ffffff0 entries
  fieldtype   a result field whose type byte is 99
  messagetype a reply whose message type is 99
  columns     a well-formed get_slice result of N columns named c0, c1, ...
              (N after a colon, e.g. columns:3)"""
import argparse
import socket
import struct
import sys
import threading

REPLY = 2
T_STOP, T_I64, T_STRING, T_STRUCT, T_MAP, T_LIST = 0, 10, 11, 12, 13, 15


def i16(value):
    return struct.pack(">h", value)


def i32(value):
    return struct.pack(">I", value & 0xffffffff)


def field(kind, identifier):
    return bytes([kind]) + i16(identifier)


def column(name):
    # ColumnOrSuperColumn { 1: Column { 1: name, 3: timestamp } }
    return (field(T_STRUCT, 1) + field(T_STRING, 1) + i32(len(name)) + name +
            field(T_I64, 3) + struct.pack(">q", 1) + bytes([T_STOP]) + bytes([T_STOP]))


def columns(count):
    items = b"".join(column(b"c%d" % n) for n in range(count))
    return field(T_LIST, 0) + bytes([T_STRUCT]) + i32(count) + items + bytes([T_STOP])


CASES = {
    "string": field(T_LIST, 0) + bytes([T_STRUCT]) + i32(1) + field(T_STRUCT, 1) + field(T_STRING, 1) +
              i32(0x7fffffff),
    "list": field(T_LIST, 0) + bytes([T_STRUCT]) + i32(4000000),
    "count": field(T_LIST, 0) + bytes([T_STRUCT]) + i32(0x7fffffff),
    "entries": field(T_LIST, 0) + bytes([T_STRUCT]) + i32(2500000) + bytes(2500000) + bytes([T_STOP]),
    "i64s": field(T_LIST, 9) + bytes([T_I64]) + i32(1 << 28),
    "map": field(T_MAP, 9) + bytes([T_STRING, T_STRING]) + i32(0x7ffffff0),
    "fieldtype": field(99, 0) + bytes([T_STOP]),
}


def reply(case, name, seqid):
    kind = 99 if case == "messagetype" else REPLY
    if case == "messagetype":
        body = bytes([T_STOP])
    elif case.startswith("columns:"):
        body = columns(int(case.split(":")[1]))
    else:
        body = CASES[case]
    message = i32(0x80010000 | kind) + i32(len(name)) + name + i32(seqid) + body
    return i32(len(message)) + message


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve(connection, case):
    try:
        answer(connection, case)
    except OSError:
        pass


def answer(connection, case):
    while True:
        header = read_exactly(connection, 4)
        if header is None:
            return
        message = read_exactly(connection, struct.unpack(">I", header)[0])
        if message is None or len(message) < 12:
            return
        size = struct.unpack(">I", message[4:8])[0]
        name = message[8:8 + size]
        seqid = struct.unpack(">i", message[8 + size:12 + size])[0]
        connection.sendall(reply(case, name, seqid))


def accept(listener, case, held):
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        held.append(connection)
        threading.Thread(target=serve, args=(connection, case), daemon=True).start()


def main():
    parser = argparse.ArgumentParser(prog="python3 platform/cassandra/testpeer/hostile_cassandra.py",
                                     description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", help="the reply to send: " + ", ".join(sorted(CASES)) + ", messagetype or columns:N")
    arguments = parser.parse_args()
    if arguments.case not in CASES and arguments.case != "messagetype" and not arguments.case.startswith("columns:"):
        parser.error("unknown case " + arguments.case)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []
    threading.Thread(target=accept, args=(listener, arguments.case, held), daemon=True).start()
    print("port %d" % listener.getsockname()[1], flush=True)
    for _ in sys.stdin:
        pass
    listener.close()


main()
