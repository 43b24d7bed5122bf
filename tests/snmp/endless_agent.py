#!/usr/bin/env python3
"""A hostile SNMPv2c agent written from the BER layout of RFC 1157 / RFC 3416:
it answers every GETNEXT and GETBULK under SUBTREE with further instances
SUBTREE.1.n+1, SUBTREE.1.n+2, ... after the instance SUBTREE.1.n asked for, so
a walk never reaches the end of the subtree.

    endless_agent.py SUBTREE small   # ~2,500 INTEGER instances per answer
    endless_agent.py SUBTREE large   # one OCTET STRING of 60,000 bytes per answer

Listens on UDP 127.0.0.1 at a free port, which it prints as "port <n>"
(the line peers' convention of tests/lua/line_peer.lua); ends when its
standard input does."""
import argparse
import select
import socket
import sys


def read_tlv(data, at):
    """(tag, value start, value end) of the TLV at `at`."""
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def encode_length(length):
    if length < 0x80:
        return bytes([length])
    body = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, body):
    return bytes([tag]) + encode_length(len(body)) + body


def encode_subid(number):
    out = [number & 0x7F]
    number >>= 7
    while number:
        out.append(0x80 | (number & 0x7F))
        number >>= 7
    return bytes(reversed(out))


def decode_oid(body):
    numbers = [body[0] // 40, body[0] % 40]
    value = 0
    for byte in body[1:]:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            numbers.append(value)
            value = 0
    return numbers


def encode_oid_body(numbers):
    return bytes([numbers[0] * 40 + numbers[1]]) + b"".join(encode_subid(n) for n in numbers[2:])


def integer(value):
    return tlv(0x02, value.to_bytes((value.bit_length() + 8) // 8, "big"))


def main():
    parser = argparse.ArgumentParser(prog="python3 tests/snmp/endless_agent.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("subtree", help="the numeric identifier walked, as .1.3.6.1.4.1.99999")
    parser.add_argument("size", choices=("small", "large"))
    args = parser.parse_args()
    subtree = [int(n) for n in args.subtree.strip(".").split(".")]
    large = args.size == "large"
    column = subtree + [1]
    prefix = encode_oid_body(column)
    value = tlv(0x04, b"x" * 60000) if large else None
    count = 1 if large else 2500

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print("port", sock.getsockname()[1], flush=True)
    while True:
        readable, _, _ = select.select([sock, sys.stdin], [], [])
        if sys.stdin in readable and not sys.stdin.readline():
            return
        if sock not in readable:
            continue
        data, sender = sock.recvfrom(65535)
        try:
            _, at, _ = read_tlv(data, 0)  # message
            _, _, at = read_tlv(data, at)  # version
            _, community_start, community_end = read_tlv(data, at)
            community = data[community_start:community_end]
            pdu_tag, at, _ = read_tlv(data, community_end)
            _, _, id_end = read_tlv(data, at)
            request_id = data[at:id_end]  # kept whole, tag and length too
            _, _, at = read_tlv(data, id_end)  # error status / non-repeaters
            _, _, at = read_tlv(data, at)  # error index / max-repetitions
            _, at, _ = read_tlv(data, at)  # variable bindings
            _, at, _ = read_tlv(data, at)  # the first binding
            _, oid_start, oid_end = read_tlv(data, at)
            asked = decode_oid(data[oid_start:oid_end])
        except IndexError:
            continue
        if pdu_tag not in (0xA1, 0xA5):  # GETNEXT, GETBULK
            continue
        after = asked[len(column)] if asked[:len(column)] == column and len(asked) > len(column) else 0
        bindings = b"".join(
            tlv(0x30, tlv(0x06, prefix + encode_subid(n)) + (value or integer(n)))
            for n in range(after + 1, after + 1 + count))
        pdu = tlv(0xA2, request_id + integer(0) + integer(0) + tlv(0x30, bindings))
        sock.sendto(tlv(0x30, integer(1) + tlv(0x04, community) + pdu), sender)


if __name__ == "__main__":
    main()
