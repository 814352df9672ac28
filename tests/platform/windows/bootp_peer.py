#!/usr/bin/env python3
"""The client side of the Windows backend's socket test, run in the peer
namespace: broadcasts a BOOTREQUEST from port 68 to port 67 every 200 ms until
a BOOTREPLY with its transaction id arrives on port 68 (a broadcast from the
server), then tells the server so with a datagram "reply-received" to its
port 67. Exits 0 when the reply came, 1 at the deadline.

usage: bootp_peer.py SERVER_ADDRESS MAC [SECONDS]"""
import select
import socket
import struct
import sys
import time

server, mac_text = sys.argv[1], sys.argv[2]
deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) > 3 else 60)
mac = bytes(int(part, 16) for part in mac_text.split(":"))
xid = 0x54574B31
request = struct.pack("!BBBBIHH", 1, 1, 6, 0, xid, 0, 0x8000) + bytes(16) + mac + bytes(300 - 34)

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 68))
while time.monotonic() < deadline:
    s.sendto(request, ("255.255.255.255", 67))
    ready, _, _ = select.select([s], [], [], 0.2)
    if not ready:
        continue
    data, sender = s.recvfrom(2048)
    if len(data) >= 8 and data[0] == 2 and struct.unpack("!I", data[4:8])[0] == xid:
        print(f"reply from {sender[0]}", flush=True)
        for _ in range(5):  # UDP: a few times, the test stops at the first
            s.sendto(b"reply-received", (server, 67))
            time.sleep(0.05)
        sys.exit(0)
print("no reply before the deadline", flush=True)
sys.exit(1)
