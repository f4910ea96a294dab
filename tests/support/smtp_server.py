#!/usr/bin/python3
"""A loopback mail server for the alert tests, on Debian's aiosmtpd.

Usage: smtp_server.py MODE CERT KEY USER PASSWORD
MODE is "tls" (TLS on connect), "starttls" (STARTTLS required before AUTH),
"plain" (no TLS) or "silent" (accepts connections and never answers).
Prints "PORT n" once listening, then one JSON line per message received:
the envelope and the subject and body as Python's email parser reads them.
"""
import json
import socket
import ssl
import sys
import time
from email import policy
from email.parser import BytesParser

mode, cert, key, user, password = sys.argv[1:6]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


if mode == "silent":
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print("PORT", server.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = server.accept()
        held.append(conn)  # accepted, never answered

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Handler:
    async def handle_DATA(self, server, session, envelope):
        message = BytesParser(policy=policy.default).parsebytes(envelope.content)
        body = message.get_body(preferencelist=("plain",))
        print(json.dumps({
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "subject": str(message["subject"]),
            "body": body.get_content() if body is not None else "",
            "date": str(message["date"] or ""),
            "messageId": str(message["message-id"] or ""),
        }, ensure_ascii=True), flush=True)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
          and auth_data.password.decode() == password)
    print(json.dumps({"authMechanism": mechanism, "ok": ok}), flush=True)
    # handled=False: aiosmtpd itself answers a refusal (535); by default it
    # leaves the answer to the authenticator, and the client waits for ever.
    return AuthResult(success=ok, handled=False)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
port = free_port()
kwargs = dict(hostname="127.0.0.1", port=port, authenticator=authenticator)
if mode == "tls":
    controller = Controller(Handler(), ssl_context=context, auth_require_tls=False, **kwargs)
elif mode == "starttls":
    controller = Controller(Handler(), tls_context=context, require_starttls=True,
                            auth_require_tls=True, **kwargs)
else:
    controller = Controller(Handler(), auth_require_tls=False, **kwargs)
controller.start()
print("PORT", port, flush=True)
try:
    while True:
        time.sleep(3600)
finally:
    controller.stop()
