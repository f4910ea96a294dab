#!/usr/bin/python3
"""A loopback HTTPS server standing in for Tencent Cloud's SMS and voice APIs.

Usage: tencent_server.py CERT KEY SECRET_ID SECRET_KEY
Takes SendSms (X-TC-Version 2021-01-11, service "sms") and SendTtsVoice
(2020-09-02, service "vms") as JSON POSTs to "/", recomputes the
TC3-HMAC-SHA256 signature from SECRET_KEY over the canonical request
(content-type;host signed) and answers as the platform does, always HTTP 200:
AuthFailure.SecretIdNotFound for another SecretId,
AuthFailure.SignatureFailure for a wrong signature,
AuthFailure.SignatureExpire for a timestamp off by more than five minutes,
FailedOperation.TemplateIncorrectOrUnapproved for a template other than
"1000", and for a text message each number's own status, with
LimitExceeded.PhoneNumberThirtySecondLimit for +8613900000000. Prints
"PORT n", then one JSON line per request with its body.
"""
import hashlib
import hmac
import json
import ssl
import sys
import time
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

cert, key, secret_id, secret_key = sys.argv[1:5]
actions = {"SendSms": ("sms", "2021-01-11"), "SendTtsVoice": ("vms", "2020-09-02")}


def sign(key_bytes, text):
    return hmac.new(key_bytes, text.encode("utf-8"), hashlib.sha256).digest()


def signature(service, host, content_type, payload, timestamp):
    date = datetime.fromtimestamp(timestamp, timezone.utc).strftime("%Y-%m-%d")
    canonical = "\n".join(["POST", "/", "", f"content-type:{content_type}\nhost:{host}\n",
                           "content-type;host", hashlib.sha256(payload).hexdigest()])
    scope = f"{date}/{service}/tc3_request"
    text = "\n".join(["TC3-HMAC-SHA256", str(timestamp), scope,
                      hashlib.sha256(canonical.encode("utf-8")).hexdigest()])
    k = sign(("TC3" + secret_key).encode("utf-8"), date)
    k = sign(k, service)
    k = sign(k, "tc3_request")
    return scope, hmac.new(k, text.encode("utf-8"), hashlib.sha256).hexdigest()


class Tencent(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, response):
        response["RequestId"] = "ab4f1426-ea15-4ee8-ba50-2cf1b3c8a1e2"
        data = json.dumps({"Response": response}, ensure_ascii=False).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def error(self, code, message):
        return {"Error": {"Code": code, "Message": message}}

    def do_POST(self):
        payload = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        content_type = self.headers.get("Content-Type", "")
        action = self.headers.get("X-TC-Action", "")
        try:
            body = json.loads(payload.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            body = None
        record = {"path": self.path, "action": action, "contentType": content_type,
                  "body": body, "ok": False}
        reply = self.check(payload, content_type, action, body, record)
        print(json.dumps(record, ensure_ascii=False), flush=True)
        self.answer(reply)

    def check(self, payload, content_type, action, body, record):
        if self.path != "/" or action not in actions or not isinstance(body, dict) \
                or content_type != "application/json; charset=utf-8":
            return self.error("InvalidParameter", "bad request")
        service, version = actions[action]
        if self.headers.get("X-TC-Version") != version:
            return self.error("InvalidParameter", "bad version")
        auth = self.headers.get("Authorization", "")
        try:
            timestamp = int(self.headers.get("X-TC-Timestamp", ""))
            algorithm, rest = auth.split(" ", 1)
            parts = dict(p.strip().split("=", 1) for p in rest.split(","))
            given_id, given_scope = parts["Credential"].split("/", 1)
        except (ValueError, KeyError):
            return self.error("AuthFailure.InvalidAuthorization",
                              "Authorization is invalid.")
        if algorithm != "TC3-HMAC-SHA256" or parts.get("SignedHeaders") != "content-type;host":
            return self.error("AuthFailure.InvalidAuthorization",
                              "Authorization is invalid.")
        if abs(time.time() - timestamp) > 300:
            return self.error("AuthFailure.SignatureExpire",
                              "Signature expired. Timestamp is off by more than 5 minutes.")
        if given_id != secret_id:
            return self.error("AuthFailure.SecretIdNotFound",
                              "The SecretId is not found, please ensure that your SecretId is correct.")
        scope, expect = signature(service, self.headers.get("Host", ""), content_type,
                                  payload, timestamp)
        if given_scope != scope or not hmac.compare_digest(expect, parts.get("Signature", "")):
            return self.error("AuthFailure.SignatureFailure",
                              "The provided credentials could not be validated. "
                              "Please check your signature is correct.")
        if str(body.get("TemplateId")) != "1000":
            return self.error("FailedOperation.TemplateIncorrectOrUnapproved",
                              "template is not approved or request content does not match the approved template content")
        params = body.get("TemplateParamSet")
        if not isinstance(params, list) or not params or not all(isinstance(p, str) for p in params):
            return self.error("InvalidParameterValue.TemplateParameterFormatError",
                              "验证码模板参数格式错误")
        if action == "SendTtsVoice":
            if not body.get("VoiceSdkAppid") or not str(body.get("CalledNumber", "")).startswith("+"):
                return self.error("InvalidParameterValue", "CalledNumber is invalid")
            record["ok"] = True
            return {"SendStatus": {"CallId": "8a2b3f86-0b5c-4c1a-9d4d-1f5b8d0a2c11",
                                   "SessionContext": ""}}
        if not body.get("SmsSdkAppId") or not body.get("SignName"):
            return self.error("FailedOperation.SignatureIncorrectOrUnapproved",
                              "signature is not approved or signature is invalid")
        statuses = []
        for number in body.get("PhoneNumberSet") or []:
            if number == "+8613900000000":
                statuses.append({"SerialNo": "", "PhoneNumber": number, "Fee": 0,
                                 "SessionContext": "",
                                 "Code": "LimitExceeded.PhoneNumberThirtySecondLimit",
                                 "Message": "the number of sms messages sent from a single mobile number within 30 seconds exceeds the upper limit",
                                 "IsoCode": "CN"})
            else:
                record["ok"] = True
                statuses.append({"SerialNo": "2028:f825e6b16e23f73f4123", "PhoneNumber": number,
                                 "Fee": 1, "SessionContext": "", "Code": "Ok",
                                 "Message": "send success", "IsoCode": "CN"})
        return {"SendStatusSet": statuses}


server = ThreadingHTTPServer(("127.0.0.1", 0), Tencent)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
