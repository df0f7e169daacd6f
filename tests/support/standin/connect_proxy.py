#!/usr/bin/python3
"""A CONNECT-only proxy on 127.0.0.1 for tests.

    connect_proxy.py --log L.jsonl

Prints its port as one line when ready. Every CONNECT host:port is tunnelled
to 127.0.0.1:port whatever the host (all test services live on loopback),
after the line {"method": "CONNECT", "target": "host:port", "headers":
[[name, value], ...]} is appended to the log. Any other request is logged the same way and refused with 405.
"""

import argparse
import json
import socket
import threading

LOG_LOCK = threading.Lock()


def record(log_path, method, target, headers):
    line = json.dumps({"method": method, "target": target, "headers": headers}) + "\n"
    with LOG_LOCK:
        with open(log_path, "a", encoding="ascii") as f:
            f.write(line)


def pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def handle(client, log_path):
    try:
        head = b""
        while b"\r\n\r\n" not in head:
            data = client.recv(4096)
            if not data:
                return
            head += data
        head, rest = head.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = [[n, v.strip(" \t")] for n, _, v in (h.partition(":") for h in lines[1:])]
        record(log_path, method, target, headers)
        if method != "CONNECT":
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        port = int(target.rsplit(":", 1)[1])
        try:
            upstream = socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream.settimeout(None)
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if rest:
            upstream.sendall(rest)
        other = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
        other.start()
        pipe(client, upstream)
        other.join()
        upstream.close()
    except (OSError, ValueError, IndexError):
        pass
    finally:
        client.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=handle, args=(client, args.log), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
