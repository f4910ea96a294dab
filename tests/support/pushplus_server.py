#!/usr/bin/python3
"""A loopback HTTPS server standing in for PushPlus.

Usage: pushplus_server.py CERT KEY TOKEN
Takes POST /send with a JSON body of token, title and content in UTF-8, as
the platform does; answers code 200 when the token is TOKEN, 903 "无效的用户token"
for another one, 900 "用户账号使用受限" for the token "limited". An optional
topic (a group's code) is logged as it came. Prints
"PORT n", then one JSON line per request.
"""
import json
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

cert, key, token = sys.argv[1:4]


class PushPlus(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, obj):
        data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(200)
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
            record.update({k: body.get(k) for k in ("title", "content", "template", "topic")})
        if url.path != "/send" or not kind.startswith("application/json") \
                or not isinstance(body, dict):
            reply = {"code": 999, "msg": "服务端验证错误", "data": None}
        elif body.get("token") == "limited":
            reply = {"code": 900, "msg": "用户账号使用受限", "data": None}
        elif body.get("token") != token:
            reply = {"code": 903, "msg": "无效的用户token", "data": None}
        elif not body.get("title") or not body.get("content"):
            reply = {"code": 999, "msg": "服务端验证错误", "data": None}
        else:
            record["ok"] = True
            reply = {"code": 200, "msg": "请求成功", "data": "a1b2c3"}
        print(json.dumps(record), flush=True)
        self.answer(reply)


server = ThreadingHTTPServer(("127.0.0.1", 0), PushPlus)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
