#!/usr/bin/python3
"""A loopback HTTPS server standing in for Alibaba Cloud's SMS and voice APIs.

Usage: aliyun_server.py CERT KEY ACCESS_KEY_ID ACCESS_KEY_SECRET
Takes the RPC-style form POST of SendSms (Version 2017-05-25) and
SingleCallByTts, checks the common parameters and recomputes the signature
as the platform does: HMAC-SHA1 with ACCESS_KEY_SECRET + "&" over
"POST&%2F&" + the percent-encoded, sorted parameters, signature version 1.0.
Answers as the platform does: {"Code":"OK",...} when all is right, HTTP 404
InvalidAccessKeyId.NotFound for another key id, HTTP 400
SignatureDoesNotMatch for a wrong signature, isv.SMS_TEMPLATE_ILLEGAL (or
isv.TTS_TEMPLATE_ILLEGAL for a call) for a template code other than
SMS_1000 / TTS_1000, isv.BUSINESS_LIMIT_CONTROL for the number 13900000000,
isv.TEMPLATE_MISSING_PARAMETERS when the template's variable "site" is not
set. Prints "PORT n", then one JSON line per request with the parameters.
"""
import base64
import hashlib
import hmac
import json
import ssl
import sys
import time
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, quote

cert, key, key_id, secret = sys.argv[1:5]
nonces = set()


def encode(text):
    return quote(text, safe="-_.~")


def signature(params):
    canonical = "&".join(f"{encode(k)}={encode(v)}" for k, v in sorted(params.items()))
    text = "POST&%2F&" + encode(canonical)
    mac = hmac.new((secret + "&").encode(), text.encode(), hashlib.sha1)
    return base64.b64encode(mac.digest()).decode()


class Aliyun(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, obj, status=200):
        data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json;charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        kind = self.headers.get("Content-Type", "")
        try:
            params = dict(parse_qsl(raw.decode("utf-8"), keep_blank_values=True,
                                    strict_parsing=True))
        except (UnicodeDecodeError, ValueError):
            params = {}
        record = {"path": self.path, "contentType": kind, "params": params, "ok": False}
        rid = "8E3A1F2B-1C3D-4E5F-9A0B-0123456789AB"
        given = params.pop("Signature", "")
        action = params.get("Action")
        try:
            stamp = datetime.strptime(params.get("Timestamp", ""), "%Y-%m-%dT%H:%M:%SZ")
            fresh = abs(stamp.replace(tzinfo=timezone.utc).timestamp() - time.time()) < 900
        except ValueError:
            fresh = False
        missing = [k for k in ("AccessKeyId", "Format", "SignatureMethod", "SignatureNonce",
                               "SignatureVersion", "Timestamp", "Version", "RegionId")
                   if not params.get(k)]
        if self.path != "/" or not kind.startswith("application/x-www-form-urlencoded") \
                or missing or action not in ("SendSms", "SingleCallByTts"):
            reply, status = {"Code": "MissingParameter", "Message": "missing " + ",".join(missing),
                             "RequestId": rid}, 400
        elif params["SignatureMethod"] != "HMAC-SHA1" or params["SignatureVersion"] != "1.0" \
                or params["Version"] != "2017-05-25":
            reply, status = {"Code": "InvalidParameter", "Message": "bad version",
                             "RequestId": rid}, 400
        elif not fresh:
            reply, status = {"Code": "InvalidTimeStamp.Expired",
                             "Message": "Specified time stamp or date value is expired.",
                             "RequestId": rid}, 400
        elif params["SignatureNonce"] in nonces:
            reply, status = {"Code": "SignatureNonceUsed",
                             "Message": "Specified signature nonce was used already.",
                             "RequestId": rid}, 400
        elif params["AccessKeyId"] != key_id:
            reply, status = {"Code": "InvalidAccessKeyId.NotFound",
                             "Message": "Specified access key is not found.",
                             "RequestId": rid}, 404
        elif not hmac.compare_digest(signature(params), given):
            reply, status = {"Code": "SignatureDoesNotMatch",
                             "Message": "Specified signature is not matched with our calculation.",
                             "RequestId": rid}, 400
        else:
            nonces.add(params["SignatureNonce"])
            reply, status = self.action(action, params, rid, record), 200
        print(json.dumps(record, ensure_ascii=False), flush=True)
        self.answer(reply, status)

    def action(self, action, params, rid, record):
        sms = action == "SendSms"
        template = params.get("TemplateCode" if sms else "TtsCode", "")
        numbers = params.get("PhoneNumbers" if sms else "CalledNumber", "")
        variables = params.get("TemplateParam" if sms else "TtsParam", "")
        if sms and not params.get("SignName"):
            return {"Code": "isv.SMS_SIGNATURE_ILLEGAL", "Message": "该账号下找不到对应签名",
                    "RequestId": rid}
        if template != ("SMS_1000" if sms else "TTS_1000"):
            code = "isv.SMS_TEMPLATE_ILLEGAL" if sms else "isv.TTS_TEMPLATE_ILLEGAL"
            return {"Code": code, "Message": "该账号下找不到对应模板", "RequestId": rid}
        if not numbers or (not sms and "," in numbers):
            return {"Code": "isv.MOBILE_NUMBER_ILLEGAL", "Message": "非法手机号",
                    "RequestId": rid}
        if "13900000000" in numbers.split(","):
            return {"Code": "isv.BUSINESS_LIMIT_CONTROL", "Message": "触发分钟级流控Permits:1",
                    "RequestId": rid}
        try:
            values = json.loads(variables) if variables else {}
        except ValueError:
            return {"Code": "isv.INVALID_JSON_PARAM", "Message": "JSON参数不合法",
                    "RequestId": rid}
        if not isinstance(values, dict) or not values.get("site"):
            return {"Code": "isv.TEMPLATE_MISSING_PARAMETERS", "Message": "模板缺少变量",
                    "RequestId": rid}
        record["ok"] = True
        if sms:
            return {"Code": "OK", "Message": "OK", "BizId": "900619746936498440^0",
                    "RequestId": rid}
        return {"Code": "OK", "Message": "OK", "CallId": "116012354148^10281378",
                "RequestId": rid}


server = ThreadingHTTPServer(("127.0.0.1", 0), Aliyun)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
