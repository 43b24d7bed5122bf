"""A client node that greets a router node over and over, from the wire layout
of platform/network/PROTOCOL.md: connect, Hello with the cluster id and a
proxy greeting, wait for the Welcome (or the close), hang up, again. A node
that is down is simply tried again. Prints "port <port>", the ready line that
line_peer.lua waits for, once its greeting thread has started (before any
greeting is welcomed), then answers each line on stdin with the number of
greetings welcomed so far, until "quit" or the end of input; "port <n>" moves
it to another node first."""
import argparse
import json
import socket
import struct
import sys
import threading
import time

welcomed = 0
stopping = threading.Event()
target = {}


def frame(kind, body):
    return struct.pack(">IB", len(body), kind) + body


def greet_once(port, hello):
    global welcomed
    try:
        # Long: a node that goes closes the connection, and a loaded machine
        # may take seconds to welcome.
        with socket.create_connection(("127.0.0.1", port), timeout=60) as connection:
            target["connection"] = connection
            if target["port"] != port:
                return  # moved while connecting
            connection.sendall(hello)
            header = connection.recv(5)
            if len(header) == 5 and header[4] == 2:
                welcomed += 1
    except OSError:
        time.sleep(0.001)  # the node is between two lives


def greet(cluster):
    greeting = json.dumps({"nodeType": "MAIL", "IP": "127.0.0.1", "port": 1}).encode()
    cluster = cluster.encode()
    hello = frame(1, struct.pack(">BH", 1, len(cluster)) + cluster + greeting)
    while not stopping.is_set():
        greet_once(target["port"], hello)


def main():
    parser = argparse.ArgumentParser(prog="python3 tests/lua/greeting_peer.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("port", type=int, help="the node's port on 127.0.0.1")
    parser.add_argument("cluster", help="the cluster id to greet with")
    arguments = parser.parse_args()
    target["port"] = arguments.port
    thread = threading.Thread(target=greet, args=(arguments.cluster,), daemon=True)
    thread.start()
    print("port", arguments.port, flush=True)
    for line in sys.stdin:
        words = line.split()
        if words == ["quit"]:
            break
        if len(words) == 2 and words[0] == "port":
            target["port"] = int(words[1])
            # Whatever holds the old port need not answer: stop waiting for it.
            try:
                target["connection"].shutdown(socket.SHUT_RDWR)
            except (KeyError, OSError):
                pass
        print(welcomed, flush=True)
    stopping.set()
    thread.join()


main()
