#!/usr/bin/env python3
"""Ports of the local run's network namespace on the host's loopback.

  forward.py bind HOSTPORT:TARGETPORT... -- COMMAND...
      Binds a listening socket on the host's 127.0.0.1 per pair (HOSTPORT 0: any free port),
      then runs COMMAND (which enters the namespace) with the sockets inherited and
      STATION_FORWARDS="FD:HOSTPORT:TARGETPORT ..." in its environment. COMMAND stays the
      subreaper of what it starts: an orphan of its children is its child, for its stop to end.
  forward.py serve
      Inside the namespace: accepts on every inherited socket and joins each connection to
      127.0.0.1:TARGETPORT there. A socket keeps the network namespace it was made in, so no
      process has to stay behind on the host.
"""
import ctypes
import os
import selectors
import socket
import sys
import threading


def bind(pairs, command):
    forwards = []
    for pair in pairs:
        host_port, target = (int(p) for p in pair.split(":"))
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", host_port))
        listener.listen(16)
        listener.set_inheritable(True)
        port = listener.getsockname()[1]
        forwards.append(f"{listener.detach()}:{port}:{target}")
    os.environ["STATION_FORWARDS"] = " ".join(forwards)
    # PR_SET_CHILD_SUBREAPER (36) holds across exec.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)
    os.execvp(command[0], command)


def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def join(client, target):
    try:
        inner = socket.create_connection(("127.0.0.1", target), timeout=5)
        inner.settimeout(None)
    except OSError:
        client.close()
        return
    threading.Thread(target=pump, args=(inner, client), daemon=True).start()
    pump(client, inner)
    client.close()
    inner.close()


def serve():
    selector = selectors.DefaultSelector()
    for entry in os.environ.get("STATION_FORWARDS", "").split():
        fd, _, target = (int(p) for p in entry.split(":"))
        selector.register(socket.socket(fileno=fd), selectors.EVENT_READ, target)
    if not selector.get_map():
        return
    while True:
        for key, _ in selector.select():
            client, _ = key.fileobj.accept()
            threading.Thread(target=join, args=(client, key.data), daemon=True).start()


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "serve":
        serve()
    elif len(sys.argv) >= 4 and sys.argv[1] == "bind" and "--" in sys.argv:
        split = sys.argv.index("--")
        bind(sys.argv[2:split], sys.argv[split + 1:])
    else:
        sys.exit(__doc__)
