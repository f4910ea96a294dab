#!/usr/bin/python3
"""A loopback HTTPS server standing in for Telegram's Bot API.

Usage: telegram_server.py CERT KEY TOKEN CHAT
Takes POST /bot<TOKEN>/sendMessage with a JSON body of chat_id and text in
UTF-8; answers ok true for CHAT, HTTP 401 {"ok":false,"error_code":401,
"description":"Unauthorized"} for another token and HTTP 400 "Bad Request: chat
not found" for another chat, as the API does. Prints "PORT n", then one JSON
line per request.
"""
import json
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

cert, key, token, chat = sys.argv[1:5]


class Telegram(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, obj, status=200):
        data = json.dumps(obj).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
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
        record = {"path": url.path, "ok": False}
        if isinstance(body, dict):
            record["text"] = body.get("text")
        if url.path != "/bot" + token + "/sendMessage":
            status, reply = 401, {"ok": False, "error_code": 401, "description": "Unauthorized"}
        elif not kind.startswith("application/json") or not isinstance(body, dict) \
                or not body.get("text"):
            status, reply = 400, {"ok": False, "error_code": 400,
                                  "description": "Bad Request: message text is empty"}
        elif str(body.get("chat_id")) != chat:
            status, reply = 400, {"ok": False, "error_code": 400,
                                  "description": "Bad Request: chat not found"}
        else:
            record["ok"] = True
            status, reply = 200, {"ok": True, "result": {"message_id": 1}}
        print(json.dumps(record), flush=True)
        self.answer(reply, status)


server = ThreadingHTTPServer(("127.0.0.1", 0), Telegram)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
