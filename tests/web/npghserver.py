#!/usr/bin/env python3
"""A local stand-in for the issue-listing API, for tests and benchmarks.

Prints its port on the first line of stdout, then serves until killed.
  /repos/rec/NAME/issues?page=N   recorded pages data/NAME/N.json ("{base}"
                                  becomes this server's address), "[\n\n]" past the last
  /repos/gen/ISSUES-USERS/issues  ISSUES generated issues, 100 a page, by USERS openers
  /repos/fault/KIND/issues        a bad answer of the named kind (nul: a NUL byte after "[]")
  /avatars/LOGIN.png              a small PNG (404 for "ghost")
--alias tidepool/kelp=gen/250-40 serves one repository under another name.
Every request is logged to --log as: path TAB Authorization header.
"""
import argparse
import json
import os
import socket
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

HERE = os.path.dirname(os.path.abspath(__file__))
PER_PAGE = 100
log_lock = threading.Lock()


def png(seed, size=16):
    r, g, b = (seed * 67) % 256, (seed * 131) % 256, (seed * 29) % 256
    row = b"\x00" + bytes([r, g, b]) * size
    raw = row * size

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def user(base, login, uid):
    return {"login": login, "id": uid, "avatar_url": f"{base}/avatars/{login}.png", "gravatar_id": "",
            "url": f"{base}/users/{login}", "html_url": f"{base}/{login}", "type": "User", "site_admin": False}


def generated(base, issues, users, page):
    first = (page - 1) * PER_PAGE
    out = []
    for k in range(first, min(first + PER_PAGE, issues)):
        n = issues - k
        closed = n % 3 == 0
        issue = {
            "url": f"{base}/repos/gen/x/issues/{n}", "html_url": f"{base}/gen/x/issues/{n}", "id": 5000000000 + n,
            "number": n, "title": f"Generated issue {n}", "user": user(base, f"user-{n % users}", 1000 + n % users),
            "labels": [{"url": "", "name": ["bug", "enhancement", "question", "other"][n % 4], "color": "d73a4a"}],
            "state": "closed" if closed else "open", "locked": False,
            "assignee": user(base, f"user-{(n + users // 2) % users}", 1000 + (n + users // 2) % users) if n % 2 else None,
            "created_at": "2024-01-02T03:04:05Z", "updated_at": "2024-02-02T03:04:05Z",
            "closed_at": "2024-03-01T00:00:00Z" if closed else None, "body": "text " * 20}
        out.append(issue)
    return json.dumps(out).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes: without this each answer
    # waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass

    def send(self, status, body, kind="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        base = f"http://127.0.0.1:{self.server.server_port}"
        url = urlparse(self.path)
        page = int(parse_qs(url.query).get("page", ["1"])[0])
        with log_lock, open(self.server.log, "a") as f:
            f.write(f"{self.path}\t{self.headers.get('Authorization', '')}\n")
        parts = url.path.strip("/").split("/")
        if parts[0] == "avatars":
            login = parts[-1][:-4]
            if login == "ghost":
                return self.send(404, b"{}")
            return self.send(200, png(sum(login.encode())), "image/png")
        if len(parts) != 4 or parts[0] != "repos" or parts[3] != "issues":
            return self.send(404, b'{"message":"Not Found"}')
        owner, name = parts[1], parts[2]
        owner, name = self.server.alias.get(f"{owner}/{name}", f"{owner}/{name}").split("/")
        if owner == "rec":
            path = os.path.join(HERE, "data", name, f"{page}.json")
            if not os.path.isdir(os.path.join(HERE, "data", name)):
                return self.send(404, b'{"message":"Not Found"}')
            if not os.path.exists(path):
                return self.send(200, b"[\n\n]")
            with open(path, encoding="utf-8") as f:
                return self.send(200, f.read().replace("{base}", base).encode())
        if owner == "gen":
            issues, users = (int(x) for x in name.split("-"))
            return self.send(200, generated(base, issues, users, page))
        if owner == "fault":
            return self.fault(name, page, base)
        return self.send(404, b'{"message":"Not Found"}')

    def fault(self, kind, page, base):
        if kind == "ratelimit":
            return self.send(403, b'{"message":"API rate limit exceeded for 127.0.0.1. (But here\'s the good news: '
                                  b'Authenticated requests get a higher rate limit.)"}')
        if kind == "error500":
            return self.send(500, b'{"message":"Server Error"}')
        if kind == "unauthorised":
            return self.send(401, b'{"message":"Bad credentials"}')
        if kind == "malformed":
            return self.send(200, b'[{"number": 1, "title": "cut')
        if kind == "empty":
            return self.send(200, b"")
        if kind == "nul":
            return self.send(200, b"[]\x00" + generated(base, 5, 2, 1))
        if kind == "object":
            return self.send(200, b'{"number": 1}')
        if kind == "secondpage":
            if page == 1:
                return self.send(200, generated(base, 150, 5, 1))
            return self.send(502, b"bad gateway")
        if kind == "huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(100 << 20))
            self.end_headers()
            block = b"[" + b" " * ((1 << 20) - 1)
            try:
                for _ in range(100):
                    self.wfile.write(block)
            except OSError:
                pass
            return
        if kind == "reset":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b'[{"number": 1, "title": "')
            self.wfile.flush()
            # A zero linger makes the close a reset.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            os.close(self.connection.detach())
            self.close_connection = True
            return
        if kind == "hang":
            time.sleep(60)
            return
        if kind == "elsewhere":
            port = self.server.server_port
            return self.send(302, b"", headers=[("Location", f"http://localhost:{port}/repos/rec/basic/issues?page={page}")])
        if kind == "moved":
            return self.send(301, b"", headers=[("Location", f"{base}/repos/rec/basic/issues?page={page}")])
        return self.send(404, b'{"message":"Not Found"}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", default=os.devnull)
    parser.add_argument("--alias", action="append", default=[], help="OWNER/NAME=OWNER/NAME served in its place")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log = args.log
    server.alias = dict(a.split("=", 1) for a in args.alias)
    print(server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
