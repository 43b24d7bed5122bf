"""A chat server written from the wire layout alone (frames of a 4-byte
little-endian length and a JSON text), for an outside check of the chat
module. It prints "port <n>", then answers every "loginuser" with the token
"tok-<user_id>" and, in the same write, three events for that token: an
"OnConnect" for session "b1" and two "OnNewMessage" in it, "one" and "two".
Every other request gets "result": true ("[]" for the list commands).

On stdin, one command a line, each answered with one line:
  mark USER_ID   sends that user an "OnConnect" for session "end"   -> ok | fail
  quit           stops (so does the end of input)"""
import argparse
import json
import socket
import struct
import sys
import threading

LISTS = {"getusers", "getsessions", "getusersinsession", "gettextfromsession"}

connections = []
lock = threading.Lock()


def frame(message):
    text = json.dumps(message, separators=(",", ":")).encode()
    return struct.pack("<I", len(text)) + text


def event(name, token, session, values):
    return {"action": "event", "command": name, "token": token, "session_id": session, "values": values}


def answer(request):
    """The bytes written for one request: its response and what follows it."""
    command = request.get("command")
    response = {"action": "response", "transaction_id": request.get("transaction_id")}
    if command == "loginuser":
        token = "tok-" + str(request.get("user_id"))
        response["result"] = token
        return b"".join([
            frame(response),
            frame(event("OnConnect", token, "b1", {})),
            frame(event("OnNewMessage", token, "b1", {"msgtype": "text", "text": "one"})),
            frame(event("OnNewMessage", token, "b1", {"msgtype": "text", "text": "two"})),
        ])
    response["result"] = "[]" if command in LISTS else True
    return frame(response)


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve(connection, write_lock):
    while True:
        header = read_exactly(connection, 4)
        if header is None:
            break
        body = read_exactly(connection, struct.unpack("<I", header)[0])
        if body is None:
            break
        request = json.loads(body)
        if isinstance(request, dict) and request.get("action") == "request":
            with write_lock:
                connection.sendall(answer(request))  # one write
    connection.close()


def accept(listener):
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        write_lock = threading.Lock()
        with lock:
            connections.append((connection, write_lock))
        threading.Thread(target=serve, args=(connection, write_lock), daemon=True).start()


def mark(user_id):
    with lock:
        if not connections:
            return "fail"
        connection, write_lock = connections[-1]
    try:
        with write_lock:
            connection.sendall(frame(event("OnConnect", "tok-" + user_id, "end", {})))
    except OSError:
        return "fail"
    return "ok"


def main():
    parser = argparse.ArgumentParser(prog="python3 tests/lua/chat_burst_peer.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    threading.Thread(target=accept, args=(listener,), daemon=True).start()
    print("port %d" % listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        words = line.split()
        if words == ["quit"]:
            break
        if len(words) == 2 and words[0] == "mark":
            print(mark(words[1]), flush=True)
        else:
            print("unknown command: " + line.strip(), flush=True)
    listener.close()


main()
