#!/usr/bin/python3
"""A loopback HTTPS server standing in for ServerChan's Turbo API.

Usage: serverchan_server.py CERT KEY SENDKEY
Takes POST /<SENDKEY>.send with a JSON body of title (at most 32 characters)
and desp, in UTF-8, as the platform does; answers code 0 with a pushid, a
wrong key with code 40001, a title too long with code 40001 too (the
platform's one code for a refused request), and the path /<SENDKEY>.send
with ?quota=0 as the day's quota spent. Prints "PORT n", then one JSON
line per request.
"""
import json
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

cert, key, sendkey = sys.argv[1:4]


class ServerChan(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, obj, status=200):
        data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.answer({"code": 40001, "message": "method not allowed"}, 405)

    def do_POST(self):
        url = urlsplit(self.path)
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        kind = self.headers.get("Content-Type", "")
        try:
            body = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            body = None
        record = {"path": url.path, "contentType": kind, "ok": False}
        if body is not None:
            record["title"] = body.get("title")
            record["desp"] = body.get("desp")
        if not kind.startswith("application/json") or body is None:
            reply = {"code": 40001, "message": "bad request body"}
        elif url.path != "/" + sendkey + ".send":
            reply = {"code": 40001, "message": "bad pushtoken"}
        elif not isinstance(body.get("title"), str) or not body["title"] \
                or len(body["title"]) > 32 or not isinstance(body.get("desp"), str):
            reply = {"code": 40001, "message": "title is required and at most 32 chars"}
        elif url.query == "quota=0":
            reply = {"code": 40001, "message": "超过当天的发送次数限制[5]，请明天再试"}
        else:
            record["ok"] = True
            reply = {"code": 0, "message": "", "data": {"pushid": "1", "readkey": "r",
                                                         "error": "SUCCESS", "errno": 0}}
        print(json.dumps(record), flush=True)
        self.answer(reply)


server = ThreadingHTTPServer(("127.0.0.1", 0), ServerChan)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
