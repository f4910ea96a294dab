#!/usr/bin/python3
"""A loopback HTTPS server standing in for WxPusher's send-message API.

Usage: wxpusher_server.py CERT KEY APP_TOKEN
Takes POST /api/send/message with a UTF-8 JSON body of appToken, content,
summary, contentType and uids and/or topicIds, as the platform does.
Answers code 1000 "处理成功" with one entry per receiver when the appToken is
APP_TOKEN; each UID starting with "UID_" is taken (code 1000), another one
refused in its own entry (code 1001 "uid不存在"); another appToken answers
code 1001 "appToken不正确". Prints "PORT n", then one JSON line per request.
"""
import json
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

cert, key, token = sys.argv[1:4]


class WxPusher(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, obj):
        data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json;charset=UTF-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        kind = self.headers.get("Content-Type", "")
        try:
            body = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            body = None
        record = {"path": self.path, "contentType": kind, "body": body, "ok": False}
        if self.path != "/api/send/message" or not kind.startswith("application/json") \
                or not isinstance(body, dict) or not body.get("content"):
            reply = {"code": 1001, "msg": "参数错误", "data": None, "success": False}
        elif body.get("appToken") != token:
            reply = {"code": 1001, "msg": "appToken不正确", "data": None, "success": False}
        elif body.get("contentType") not in (1, 2, 3):
            reply = {"code": 1001, "msg": "contentType不正确", "data": None, "success": False}
        else:
            data = []
            for uid in body.get("uids") or []:
                good = isinstance(uid, str) and uid.startswith("UID_")
                data.append({"uid": uid, "topicId": None, "messageId": 1 if good else 0,
                             "messageContentId": 1, "sendRecordId": 1,
                             "code": 1000 if good else 1001,
                             "status": "创建发送任务成功" if good else "uid不存在"})
            for topic in body.get("topicIds") or []:
                good = isinstance(topic, int)
                data.append({"uid": None, "topicId": topic, "messageId": 2,
                             "messageContentId": 1, "sendRecordId": 2,
                             "code": 1000 if good else 1001,
                             "status": "创建发送任务成功" if good else "topicId不正确"})
            record["ok"] = any(d["code"] == 1000 for d in data)
            reply = {"code": 1000, "msg": "处理成功", "data": data, "success": True}
        print(json.dumps(record, ensure_ascii=False), flush=True)
        self.answer(reply)


server = ThreadingHTTPServer(("127.0.0.1", 0), WxPusher)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
