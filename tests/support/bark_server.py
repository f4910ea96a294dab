#!/usr/bin/python3
"""A loopback HTTPS server standing in for a Bark server.

Usage: bark_server.py CERT KEY DEVICE_KEY
Takes POST /push with a JSON body of device_key, title, body and level, in
UTF-8; answers code 200 "success" for DEVICE_KEY and, as the server does,
HTTP 400 with code 400 "failed to get device token" for another key, and 400
for a level Bark does not have. Prints "PORT n", then one JSON line per request.
"""
import json
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

cert, key, device = sys.argv[1:4]


class Bark(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, obj, status=200):
        data = json.dumps(obj).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        url = urlsplit(self.path)
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        kind = self.headers.get("Content-Type", "")
        try:
            body = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            body = None
        record = {"path": url.path, "contentType": kind, "ok": False}
        if isinstance(body, dict):
            record.update({k: body.get(k) for k in ("title", "body", "level")})
        if url.path != "/push" or not kind.startswith("application/json") \
                or not isinstance(body, dict):
            status, reply = 400, {"code": 400, "message": "request bind failed"}
        elif body.get("device_key") != device:
            status, reply = 400, {"code": 400, "message": "failed to get device token: not found"}
        elif body.get("level") not in ("active", "timeSensitive", "passive", "critical"):
            status, reply = 400, {"code": 400, "message": "invalid level"}
        else:
            record["ok"] = True
            status, reply = 200, {"code": 200, "message": "success", "timestamp": 1}
        print(json.dumps(record), flush=True)
        self.answer(reply, status)


server = ThreadingHTTPServer(("127.0.0.1", 0), Bark)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
