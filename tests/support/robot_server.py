#!/usr/bin/python3
"""A loopback HTTPS server standing in for the chat platforms' group robots.

Usage: robot_server.py CERT KEY SECRET [TOKEN]
Paths: /dingtalk (sign in the query), /feishu (sign in the body), /wecom,
/webhook (wants the header "X-Token: SECRET"), /refuse (answers errcode
300001 "token is not exist"), /flaky/N (refuses the first N requests as
/refuse does, then answers as /wecom), /slow/MS (answers as /wecom after MS
milliseconds). A robot checks the signature and that the
timestamp is within an hour of now, as the platforms do, and answers
errcode 310000 "sign not match" when it is wrong. With TOKEN, every address
must carry it as the platforms' webhooks do (access_token= or key= in the
query, or as the path's last segment, /feishu/TOKEN), else errcode 300001.
Prints "PORT n" once listening, then one JSON line per request. With the
environment variable ROBOT_OUTBOX set to a file's path, each line also has
"outbox": that file's text when the request came (null when it is missing).
"""
import base64
import hashlib
import hmac
import json
import ssl
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

cert, key, secret = sys.argv[1:4]
token = sys.argv[4] if len(sys.argv) > 4 else None
outbox = os.environ.get("ROBOT_OUTBOX")
flaky_lock = threading.Lock()
flaky_seen = {}


def sign_ok(timestamp, sign, ms):
    try:
        t = int(timestamp)
    except ValueError:
        return False
    now = time.time() * 1000 if ms else time.time()
    if abs(now - t) > (3600000 if ms else 3600):
        return False
    if ms:
        expect = hmac.new(secret.encode(), f"{timestamp}\n{secret}".encode(), hashlib.sha256)
    else:
        expect = hmac.new(f"{timestamp}\n{secret}".encode(), b"", hashlib.sha256)
    return hmac.compare_digest(base64.b64encode(expect.digest()).decode(), sign)


class Robot(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, obj, status=200):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = json.loads(raw.decode("utf-8"))
        path = url.path
        held = None
        if outbox is not None:
            try:
                with open(outbox, encoding="utf-8") as f:
                    held = f.read()
            except OSError:
                held = None
        refuse = path == "/refuse"
        if path.startswith("/flaky/"):
            with flaky_lock:
                seen = flaky_seen.get(path, 0)
                flaky_seen[path] = seen + 1
            refuse = seen < int(path.split("/")[2])
            path = "/wecom"
        elif path.startswith("/slow/"):
            time.sleep(int(path.split("/")[2]) / 1000)
            path = "/wecom"
        token_ok = True
        if token is not None:
            if path.endswith("/" + token):
                path = path[:-len(token) - 1]
            else:
                token_ok = token in (query.get("access_token"), query.get("key"))
        ok = True
        if path == "/dingtalk":
            ok = sign_ok(query.get("timestamp", ""), query.get("sign", ""), True)
            text = body["text"]["content"]
        elif path == "/feishu":
            ok = sign_ok(body.get("timestamp", ""), body.get("sign", ""), False)
            text = body["content"]["text"]
        elif path == "/wecom":
            text = body["text"]["content"]
        elif path == "/webhook":
            ok = self.headers.get("X-Token") == secret
            text = body.get("title", "") + "\n" + body.get("text", "")
        else:
            text = ""
        ok = ok and token_ok
        line = {"path": path, "ok": ok and not refuse, "text": text, "body": body}
        if outbox is not None:
            line["outbox"] = held
        print(json.dumps(line, ensure_ascii=True), flush=True)
        if refuse or not token_ok:
            return self.answer({"errcode": 300001, "errmsg": "token is not exist"})
        if path == "/feishu":
            return self.answer({"code": 0, "msg": "success"} if ok else
                               {"code": 19021, "msg": "sign match fail or timestamp is not within one hour from current time"})
        if path == "/webhook":
            return self.answer({}, 200 if ok else 401)
        self.answer({"errcode": 0, "errmsg": "ok"} if ok else
                    {"errcode": 310000, "errmsg": "sign not match"})


server = ThreadingHTTPServer(("127.0.0.1", 0), Robot)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
