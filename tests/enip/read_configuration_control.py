#!/usr/bin/env python3
"""Reads the configuration control of an EtherNet/IP device (TCP/IP Interface
object 0xF5, instance 1, attribute 3) with bytes written here by hand, so that
a test learns what the device holds without Tarnwick's own code. Prints the
value in decimal; exits 1 when the device does not answer as expected.

    read_configuration_control.py IP
"""
import socket
import struct
import sys


def exchange(sock, request, size):
    sock.sendall(request)
    reply = b""
    while len(reply) < size:
        part = sock.recv(size - len(reply))
        if not part:
            break
        reply += part
    return reply


def main():
    ip = sys.argv[1]
    with socket.create_connection((ip, 44818), timeout=5) as sock:
        # RegisterSession: command 0x65, 4 bytes of data, protocol version 1.
        header = struct.pack("<HHII8sI", 0x65, 4, 0, 0, b"pyreader", 0)
        registered = exchange(sock, header + struct.pack("<HH", 1, 0), 28)
        command, _, session, status = struct.unpack_from("<HHII", registered)
        if len(registered) != 28 or command != 0x65 or status != 0:
            return 1
        # SendRRData: interface handle, timeout, 2 items (null address,
        # unconnected data of 8 bytes: Get_Attribute_Single 20 F5 24 01 30 03).
        request = bytes([0x0E, 3, 0x20, 0xF5, 0x24, 0x01, 0x30, 0x03])
        body = struct.pack("<IHHHHHH", 0, 0, 2, 0, 0, 0xB2, len(request)) + request
        header = struct.pack("<HHII8sI", 0x6F, len(body), session, 0, b"pyreadgt", 0)
        reply = exchange(sock, header + body, 48)
        if len(reply) != 48 or reply[40] != 0x8E or reply[42] != 0:
            return 1
        print(struct.unpack_from("<I", reply, 44)[0])
        sock.sendall(struct.pack("<HHII8sI", 0x66, 0, session, 0, b"pyreadby", 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
