#!/usr/bin/python3
"""A small HTTP(S) server for the web tests.

Every request is appended to the log file as one JSON line (method, path,
headers as [name, value] pairs, body in base64) before it is answered.
Answers by path:
  /files/NAME              200 with the bytes of ROOT/NAME
  /status/CODE/NAME        that status with the bytes of ROOT/NAME
  /redirect/CODE/REST      that status with "Location: /REST" (query kept)
  /close                   the connection is closed without an answer
  /truncate/NAME           the bytes of ROOT/NAME under a longer Content-Length
Prints the port it listens on (on 127.0.0.1), then serves until killed.
"""
import argparse
import base64
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def log_message(self, format, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
        }
        with log_lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps(record) + "\n")

        url = urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        if parts[0] == "files" and len(parts) == 2:
            self.send_file(200, parts[1])
        elif parts[0] == "status" and len(parts) == 3:
            self.send_file(int(parts[1]), parts[2])
        elif parts[0] == "redirect" and len(parts) >= 3:
            location = "/" + "/".join(parts[2:]) + ("?" + url.query if url.query else "")
            self.send_response(int(parts[1]))
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[0] == "close":
            self.close_connection = True
        elif parts[0] == "truncate" and len(parts) == 2:
            data = self.read_file(parts[1])
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(data) + 100))
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            self.close_connection = True
        else:
            self.send_file(404, None)

    def read_file(self, name):
        path = os.path.join(self.server.root, os.path.basename(name))
        with open(path, "rb") as file:
            return file.read()

    def send_file(self, status, name):
        data = self.read_file(name) if name else b"not found"
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--certificate")
    parser.add_argument("--key")
    arguments = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = arguments.root
    server.log_path = arguments.log
    if arguments.certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(arguments.certificate, arguments.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
