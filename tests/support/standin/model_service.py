#!/usr/bin/python3
"""A stand-in for the model service: a real HTTPS server on 127.0.0.1.

Tests (and the demo) start it, script its replies and read back what it
received. It speaks HTTP/1.1, and HTTP/2 as well when started with --h2
(offered by ALPN next to http/1.1).

    model_service.py --cert C --key K --replies R.json --log L.jsonl [--h2]

It prints the port it listens on as one line once it accepts connections.

Replies (the file is read again for every request): a JSON list of reply
objects used in order, the last one repeated; or {"generation": N,
"replies": [...]}, where a new generation starts the list again from its
first reply. Every member of a reply is optional:

    status         the status code (200)
    reason         the reason phrase on HTTP/1.1 (the standard one); "" allowed
    headers        [[name, value], ...] sent in this order
    body           the body as text (UTF-8)
    body_base64    the body as base64, for bytes that are not text
    content        shorthand: a chat-completions body whose first choice holds
                   this message content
    gzip           true: gzip-encode the body, with Content-Encoding: gzip
    corrupt_gzip   true: send Content-Encoding: gzip with a damaged body
    truncated_gzip true: gzip-encode the body but send only the first half of
                   the compressed stream (its length told right), so the
                   stream ends before the data does
    delay_head     seconds to wait before the head
    delay_body     seconds to wait after the first half of the body
    drop_mid_body  true: close the connection after the first half of the body
    location       a Location header (use with a 3xx status)
    planner        true: answer as the model would (see plan_reply below);
                   "random" with "seed" and "max_commits": a random grouping;
                   "spread" with "commits": N commits covering every change

Log: one JSON object per request, appended before the reply is sent:
{"method", "path", "version" ("HTTP/1.1" or "HTTP/2"), "host" (Host or
:authority), "sni", "headers": [[name, value], ...] in the order received
(HTTP/2 pseudo-headers left out), "body"}. Every string in the log holds
bytes, one code point (below 256) per byte.
"""

import argparse
import base64
import gzip
import http
import json
import os
import socket
import ssl
import sys
import threading
import time

LOG_LOCK = threading.Lock()
REPLY_LOCK = threading.Lock()
REPLY_STATE = {"generation": None, "next": 0}


def as_text(data):
    return data.decode("latin-1")


# ---------------------------------------------------------------- replies


def next_reply(path):
    """The scripted reply for the next request, by the rules above."""
    with REPLY_LOCK:
        try:
            with open(path, "rb") as f:
                script = json.load(f)
        except (OSError, ValueError):
            script = []
        generation = None
        if isinstance(script, dict):
            generation = script.get("generation")
            script = script.get("replies", [])
        if generation != REPLY_STATE["generation"]:
            REPLY_STATE["generation"] = generation
            REPLY_STATE["next"] = 0
        if not script:
            return {}
        index = min(REPLY_STATE["next"], len(script) - 1)
        REPLY_STATE["next"] += 1
        return script[index]


def plan_reply(request_body, reply=None):
    """Hook for the planner mode: the model's answer to a planning request.

    It gets the raw request body (the chat-completions JSON) and the reply
    object (whose planner member picks the rules), and returns the message
    content text. The grouping rules live in planner.py beside this file
    (plan_for); without it, or for a request it cannot read, every hunk and
    untracked file goes into a single commit.
    """
    try:
        import planner  # tests/support/standin/planner.py
        hunks, untracked = planner.plan_input(json.loads(request_body))
        return json.dumps(planner.plan_for(reply or {"planner": True}, hunks, untracked))
    except Exception:  # fall back to the single-commit placeholder below
        pass
    try:
        chat = json.loads(request_body)
        user = chat["messages"][-1]["content"]
        payload = json.loads(user[user.index('{"hunks"'):])
    except (ValueError, KeyError, IndexError, TypeError):
        return "[]"
    changes = []
    for hunk in payload.get("hunks") or []:
        changes.append({"file": hunk.get("file", ""), "anchor": hunk.get("anchor", "")})
    for path in payload.get("untracked_files") or []:
        changes.append({"file": path})
    if not changes:
        return "[]"
    return json.dumps([{"message": "Update files", "changes": changes}])


def chat_body(content):
    return json.dumps({
        "id": "standin",
        "object": "chat.completion",
        "choices": [{"index": 0, "message": {"role": "assistant", "content": content},
                     "finish_reason": "stop"}],
    })


# Deflate data whose first block has the reserved type 11: no gzip reader
# gets past it.
CORRUPT_GZIP = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + b"\xff" * 24


def render(reply, request_body):
    """(status, reason or None, headers, body bytes) for a scripted reply."""
    status = int(reply.get("status", 200))
    headers = [(str(n), str(v)) for n, v in reply.get("headers", [])]
    if "body_base64" in reply:
        body = base64.b64decode(reply["body_base64"])
    elif reply.get("planner"):
        body = chat_body(plan_reply(request_body, reply)).encode()
    elif "content" in reply:
        body = chat_body(reply["content"]).encode()
    else:
        body = str(reply.get("body", "")).encode()
    if reply.get("corrupt_gzip"):
        body = CORRUPT_GZIP
        headers.append(("Content-Encoding", "gzip"))
    elif reply.get("gzip") or reply.get("truncated_gzip"):
        body = gzip.compress(body)
        if reply.get("truncated_gzip"):
            body = body[:len(body) // 2]
        headers.append(("Content-Encoding", "gzip"))
    if "location" in reply:
        headers.append(("Location", str(reply["location"])))
    if not any(n.lower() == "content-length" for n, _ in headers):
        headers.append(("Content-Length", str(len(body))))
    return status, reply.get("reason"), headers, body


def record(log_path, entry):
    line = json.dumps(entry, ensure_ascii=True) + "\n"
    with LOG_LOCK:
        with open(log_path, "a", encoding="ascii") as f:
            f.write(line)


# ---------------------------------------------------------------- HTTP/1.1


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buf += data

    def until(self, mark):
        while mark not in self.buf:
            self.fill()
        head, self.buf = self.buf.split(mark, 1)
        return head

    def exact(self, n):
        while len(self.buf) < n:
            self.fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data


def read_chunked(reader):
    body = b""
    while True:
        size = int(reader.until(b"\r\n").split(b";")[0], 16)
        if size == 0:
            reader.until(b"\r\n")
            return body
        body += reader.exact(size)
        reader.exact(2)


def serve_http1(sock, args, sni):
    reader = Reader(sock)
    while True:
        try:
            head = reader.until(b"\r\n\r\n")
        except EOFError:
            return
        lines = head.split(b"\r\n")
        method, path, version = lines[0].split(b" ", 2)
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            headers.append((name, value.strip(b" \t")))
        lookup = {n.lower(): v for n, v in reversed(headers)}
        if lookup.get(b"transfer-encoding", b"").lower() == b"chunked":
            body = read_chunked(reader)
        else:
            body = reader.exact(int(lookup.get(b"content-length", b"0")))
        record(args.log, {
            "method": as_text(method), "path": as_text(path), "version": as_text(version),
            "host": as_text(lookup.get(b"host", b"")), "sni": sni,
            "headers": [[as_text(n), as_text(v)] for n, v in headers], "body": as_text(body),
        })
        reply = next_reply(args.replies)
        status, reason, out_headers, out_body = render(reply, body)
        if reason is None:
            try:
                reason = http.HTTPStatus(status).phrase
            except ValueError:
                reason = ""
        time.sleep(float(reply.get("delay_head", 0)))
        out = "HTTP/1.1 %d %s\r\n" % (status, reason)
        out += "".join("%s: %s\r\n" % (n, v) for n, v in out_headers) + "\r\n"
        sock.sendall(out.encode("latin-1"))
        if not send_body(reply, out_body, sock.sendall):
            return
        if lookup.get(b"connection", b"").lower() == b"close":
            return


def send_body(reply, body, send):
    """Sends the body with the scripted pauses; False when the connection must end."""
    half = len(body) // 2
    if reply.get("drop_mid_body"):
        send(body[:half])
        return False
    if reply.get("delay_body"):
        send(body[:half])
        time.sleep(float(reply["delay_body"]))
        send(body[half:])
    else:
        send(body)
    return True


# ---------------------------------------------------------------- HTTP/2


def serve_http2(sock, args, sni):
    import h2.config
    import h2.connection
    import h2.events

    conn = h2.connection.H2Connection(
        config=h2.config.H2Configuration(client_side=False, header_encoding=None))
    conn.initiate_connection()
    sock.sendall(conn.data_to_send())
    streams = {}  # stream id -> [headers, body]
    ready = []  # stream ids whose request is complete

    def pump():
        data = sock.recv(65536)
        if not data:
            raise EOFError
        for event in conn.receive_data(data):
            if isinstance(event, h2.events.RequestReceived):
                streams[event.stream_id] = [event.headers, b""]
            elif isinstance(event, h2.events.DataReceived):
                streams[event.stream_id][1] += event.data
                conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                ready.append(event.stream_id)
            elif isinstance(event, h2.events.ConnectionTerminated):
                raise EOFError
        sock.sendall(conn.data_to_send())

    def send_data(stream_id, data):
        while data:
            window = conn.local_flow_control_window(stream_id)
            if window < 1:
                pump()
                continue
            n = min(window, conn.max_outbound_frame_size, len(data))
            conn.send_data(stream_id, data[:n])
            sock.sendall(conn.data_to_send())
            data = data[n:]

    while True:
        try:
            while not ready:
                pump()
        except EOFError:
            return
        stream_id = ready.pop(0)
        headers, body = streams.pop(stream_id)
        pseudo = {n: v for n, v in headers if n.startswith(b":")}
        plain = [(n, v) for n, v in headers if not n.startswith(b":")]
        record(args.log, {
            "method": as_text(pseudo.get(b":method", b"")),
            "path": as_text(pseudo.get(b":path", b"")), "version": "HTTP/2",
            "host": as_text(pseudo.get(b":authority", b"")), "sni": sni,
            "headers": [[as_text(n), as_text(v)] for n, v in plain], "body": as_text(body),
        })
        reply = next_reply(args.replies)
        status, _, out_headers, out_body = render(reply, body)
        time.sleep(float(reply.get("delay_head", 0)))
        out = [(b":status", str(status).encode())]
        out += [(n.lower().encode("latin-1"), v.encode("latin-1")) for n, v in out_headers]
        conn.send_headers(stream_id, out)
        sock.sendall(conn.data_to_send())
        if not send_body(reply, out_body, lambda d: send_data(stream_id, d)):
            return
        conn.end_stream(stream_id)
        sock.sendall(conn.data_to_send())


# ---------------------------------------------------------------- server


def close_gently(sock):
    """Closes with a FIN, reading what the client still sends first: closing a
    socket with unread bytes would reset the connection, and the client could
    then lose what was sent before it (the head before a dropped body)."""
    try:
        sock.shutdown(socket.SHUT_WR)
        sock.settimeout(1)
        while sock.recv(65536):
            pass
    except OSError:
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def handle(raw, context, args):
    conn = None
    try:
        raw.settimeout(60)
        conn = context.wrap_socket(raw, server_side=True, do_handshake_on_connect=False)
        conn.do_handshake()
        sni_name = getattr(conn, "carve_sni_name", "")
        if conn.selected_alpn_protocol() == "h2":
            serve_http2(conn, args, sni_name)
        else:
            serve_http1(conn, args, sni_name)
    except (OSError, EOFError, ValueError, ssl.SSLError):
        pass
    except Exception as e:  # keep serving, but say what broke
        print("model_service: %r" % (e,), file=sys.stderr, flush=True)
    finally:
        close_gently(conn if conn is not None else raw)


def remember_sni(ssl_socket, server_name, _context):
    ssl_socket.carve_sni_name = server_name or ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--replies", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--h2", action="store_true")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["h2", "http/1.1"] if args.h2 else ["http/1.1"])
    context.sni_callback = remember_sni

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=handle, args=(raw, context, args), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
