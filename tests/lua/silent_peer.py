"""A TCP peer that accepts every connection on a loopback port and never
answers: it prints "port <n>", then answers each line on stdin with "ok"
until "quit" or the end of input. Connections stay open until then.

With --drain it reads what each connection sends instead of leaving it
unread, and answers the line "received" with the number of bytes read from
all connections, once one has come and every one has ended (or after 30 s)."""
import argparse
import socket
import sys
import threading

held = []
changed = threading.Condition()
counts = {"accepted": 0, "ended": 0, "bytes": 0}


def drain(connection):
    while True:
        try:
            data = connection.recv(65536)
        except OSError:
            data = b""
        with changed:
            if not data:
                counts["ended"] += 1
                changed.notify_all()
                return
            counts["bytes"] += len(data)


def accept(listener, draining):
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        held.append(connection)
        if draining:
            with changed:
                counts["accepted"] += 1
            threading.Thread(target=drain, args=(connection,), daemon=True).start()


def received():
    with changed:
        changed.wait_for(lambda: counts["accepted"] > 0 and counts["ended"] == counts["accepted"], timeout=30)
        return counts["bytes"]


def main():
    parser = argparse.ArgumentParser(prog="python3 tests/lua/silent_peer.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--drain", action="store_true", help="read and count what the connections send")
    arguments = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    threading.Thread(target=accept, args=(listener, arguments.drain), daemon=True).start()
    print("port %d" % listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        if line.strip() == "quit":
            break
        if arguments.drain and line.strip() == "received":
            print(received(), flush=True)
        else:
            print("ok", flush=True)
    listener.close()


main()
