#!/usr/bin/python3
"""A service node written from the wire layout alone (platform/network and
platform/servicecall PROTOCOL.md), for specs that must see what a client
really sends and when.

Listens on a free loopback port and prints "port <n>"; then obeys one command
per line on stdin, answering each with one line:

    reply COMMAND JSON    answer requests of COMMAND with the JSON text -> ok
                          (unscripted commands get {"result": "OK"})
    count COMMAND         requests of COMMAND received so far ("*": all)
    deaf                  listen without ever accepting, as a hung node -> port <n>
    quit

A Hello of another cluster id gets a Refuse, then the connection is closed.
"""

import argparse
import json
import socket
import struct
import sys
import threading

HELLO, WELCOME, REFUSE, REQUEST, REPLY, PING, PONG = 1, 2, 3, 4, 5, 7, 8

lock = threading.Lock()
replies = {}
counts = {}


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_frame(conn):
    length, kind = struct.unpack(">IB", read_exactly(conn, 5))
    return kind, read_exactly(conn, length)


def write_frame(conn, kind, body):
    conn.sendall(struct.pack(">IB", len(body), kind) + body)


def text16(body, at):
    (length,) = struct.unpack_from(">H", body, at)
    return body[at + 2:at + 2 + length], at + 2 + length


def answer(body):
    request_id = body[:8]
    capability, at = text16(body, 12)
    request = json.loads(body[at:].decode())
    command = request.get("command", "")
    with lock:
        counts[command] = counts.get(command, 0) + 1
        reply = replies.get(command, '{"result": "OK"}')
    return request_id + reply.encode()


def serve(conn, cluster):
    try:
        kind, body = read_frame(conn)
        if kind != HELLO:
            return
        theirs, _ = text16(body, 1)
        if theirs != cluster:
            write_frame(conn, REFUSE, b"another cluster")
            return
        write_frame(conn, WELCOME, struct.pack(">I", 0))
        while True:
            kind, body = read_frame(conn)
            if kind == PING:
                write_frame(conn, PONG, b"")
            elif kind == REQUEST:
                write_frame(conn, REPLY, answer(body))
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def listen():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    return listener


def main():
    parser = argparse.ArgumentParser(prog="python3 platform/servicecall/testpeer/service_node.py",
                                     description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cluster", metavar="CLUSTER_ID", help="the cluster id a Hello must carry")
    cluster = parser.parse_args().cluster.encode()
    listener = listen()

    def accept_all():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn, cluster), daemon=True).start()

    threading.Thread(target=accept_all, daemon=True).start()
    print("port", listener.getsockname()[1], flush=True)
    deaf = []
    for line in sys.stdin:
        verb, _, rest = line.strip().partition(" ")
        if verb == "reply":
            command, _, text = rest.partition(" ")
            with lock:
                replies[command] = text
            print("ok", flush=True)
        elif verb == "count":
            with lock:
                n = sum(counts.values()) if rest == "*" else counts.get(rest, 0)
            print(n, flush=True)
        elif verb == "deaf":
            deaf.append(listen())
            print("port", deaf[-1].getsockname()[1], flush=True)
        elif verb == "quit":
            break
        else:
            print("unknown command: " + verb, flush=True)


if __name__ == "__main__":
    main()
