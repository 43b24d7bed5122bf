"""A TCP peer that accepts every connection on a loopback port and never
answers: it prints "port <n>", then answers each line on stdin with "ok"
until "quit" or the end of input. Connections stay open until then."""
import argparse
import socket
import sys
import threading

held = []


def accept(listener):
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        held.append(connection)


def main():
    parser = argparse.ArgumentParser(prog="python3 tests/lua/silent_peer.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    threading.Thread(target=accept, args=(listener,), daemon=True).start()
    print("port %d" % listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        if line.strip() == "quit":
            break
        print("ok", flush=True)
    listener.close()


main()
