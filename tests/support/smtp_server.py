#!/usr/bin/python3
"""A loopback mail server for the alert tests, on Debian's aiosmtpd.

Usage: smtp_server.py MODE CERT KEY USER PASSWORD
MODE is "tls" (TLS on connect), "starttls" (STARTTLS required before AUTH),
"plain" (no TLS), "silent" (accepts connections and never answers),
"greet421" (greets with 421 and hangs up), or, without TLS, "mail450",
"rcpt550" and "data554" (refuse MAIL FROM, RCPT TO or the message with that
code and the server's own words), or "data250late" (takes the message and
answers its 250 two seconds later).
Prints "PORT n" once listening, then one JSON line per message received:
the envelope and the subject and body as Python's email parser reads them.
"""
import asyncio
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

if mode == "greet421":
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print("PORT", server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        conn.sendall(b"421 4.3.2 Too many connections, try again later\r\n")
        conn.close()

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if mode == "mail450":
            return "450 4.7.1 Sender address temporarily rejected"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == "rcpt550":
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if mode == "data554":
            return "554 5.7.1 Message rejected as spam"
        message = BytesParser(policy=policy.default).parsebytes(envelope.content)
        body = message.get_body(preferencelist=("plain",))
        line = json.dumps({
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "subject": str(message["subject"]),
            "body": body.get_content() if body is not None else "",
            "date": str(message["date"] or ""),
            "fromHeader": str(message["from"] or ""),
            "fromRaw": next((line.decode("ascii", "backslashreplace")
                             for line in envelope.original_content.split(b"\r\n")
                             if line.lower().startswith(b"from:")), ""),
            "messageId": str(message["message-id"] or ""),
        }, ensure_ascii=True)
        print(line, flush=True)
        if mode == "data250late":
            await asyncio.sleep(2)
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
