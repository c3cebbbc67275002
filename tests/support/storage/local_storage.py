#!/usr/bin/python3
"""A local storage for tests and the demo.

Starts an OpenSSH sshd bound to 127.0.0.1 on a free port that serves SFTP, chrooted into a
data folder of its own, to a password-protected system account; and an HTTPS server (with a
throw-away CA) for the service's web endpoints "/secure_server.php" and "/api_smtp_relay.php",
which records every request it receives. When everything is up, one JSON line describing it
is printed on stdout. Everything stops, and the data folder is removed, when stdin closes or
on SIGTERM/SIGINT/SIGHUP; the servers also die with this process (parent-death signal).

Needs root: sshd's chroot and the system account require it.

The storage host is 127.0.0.1, reached without any name lookup: the lookup endpoint names the
server "127.0.0" and the storage domain is "1", so the client's "<server>.<domain>" is the
address itself (this machine resolves no "*.localhost" names, and /etc/hosts stays untouched).
"""

import base64
import ctypes
import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

USER = "norvistorage"
PASSWORD = "norvi-Storage-2024"
BASE = "/srv/norvi-storage"
SERVER_NAME = "127.0.0"
STORAGE_DOMAIN = "1"

DEFAULT_REPLIES = {
    "secure_server.php": b'<?xml version="1.0" encoding="UTF-8"?>\n'
    b"<reponse><serveur>" + SERVER_NAME.encode() + b"</serveur></reponse>\n",
    "api_smtp_relay.php": b'<?xml version="1.0" encoding="UTF-8"?>\n'
    b"<document><send>1</send></document>\n",
}
QUOTA = (
    b'<?xml version="1.0" encoding="UTF-8"?>\n<quota><nbFichiers>42</nbFichiers>'
    b"<qtaFichiers>100000</qtaFichiers><espaceUtil>2048</espaceUtil>"
    b"<espaceTotal>10485760</espaceTotal></quota>\n"
)
RENEWAL_DATE = b"31/12/2030"

PR_SET_PDEATHSIG = 1


def die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def run(*command, attempts=1, stdin=None):
    for attempt in range(attempts):
        result = subprocess.run(command, input=stdin, capture_output=True)
        if result.returncode == 0:
            return
        if attempt + 1 < attempts:
            time.sleep(0.2 * (attempt + 1))
    raise RuntimeError(f"{' '.join(command)} failed: {result.stderr.decode(errors='replace').strip()}")


def ensure_account():
    try:
        pwd.getpwnam(USER)
    except KeyError:
        try:
            run("useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                "--shell", "/usr/sbin/nologin", USER)
        except RuntimeError:
            pwd.getpwnam(USER)  # another harness created it meanwhile
    # chpasswd takes the shadow lock; harnesses starting together may have to wait for it.
    run("chpasswd", stdin=f"{USER}:{PASSWORD}\n".encode(), attempts=10)
    return pwd.getpwnam(USER)


def process_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def remove_stale_instances():
    """Removes the folders of harnesses that were killed before they could clean up."""
    for name in os.listdir(BASE):
        folder = os.path.join(BASE, name)
        try:
            with open(os.path.join(folder, "pid")) as file:
                pid = int(file.read())
        except (OSError, ValueError):
            pid = 0
        try:
            # A folder without its pid yet may belong to a harness starting right now.
            young = time.time() - os.path.getmtime(folder) < 60
        except OSError:
            continue
        if (pid and not process_alive(pid)) or (not pid and not young):
            shutil.rmtree(folder, ignore_errors=True)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                stat = file.read()
        except OSError:
            continue
        parent = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def make_data_folder(root, account):
    os.mkdir(root, 0o755)  # the chroot: root-owned, not writable by the account
    with open(os.path.join(root, "quota.xml"), "wb") as file:
        file.write(QUOTA)
    with open(os.path.join(root, "date.txt"), "wb") as file:
        file.write(RENEWAL_DATE)
    for folder in ("vurezaradov", "vurezaradov/_mac", "vurezaradov/_log", "vurezaradov/_share"):
        path = os.path.join(root, folder)
        os.mkdir(path, 0o755)
        os.chown(path, account.pw_uid, account.pw_gid)


def make_certificates(folder):
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, request, certificate = (os.path.join(folder, name) for name in ("server.key", "server.csr", "server.pem"))
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as file:
        file.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    curve = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    run("openssl", "req", "-x509", *curve, "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=norvi local test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", *curve, "-keyout", key, "-out", request, "-subj", "/CN=localhost")
    run("openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", certificate, "-days", "2", "-extfile", extensions)
    return ca, certificate, key


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_sshd(folder, root):
    host_key = os.path.join(folder, "ssh_host_ed25519_key")
    client_key = os.path.join(folder, "client_key")
    run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "norvi-storage-host", "-f", host_key)
    run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "norvi-storage-client", "-f", client_key)
    shutil.copyfile(client_key + ".pub", os.path.join(folder, "authorized_keys"))
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    log_path = os.path.join(folder, "sshd.log")
    for _ in range(10):
        port = free_port()
        config = os.path.join(folder, "sshd_config")
        with open(config, "w") as file:
            file.write(f"""Port {port}
ListenAddress 127.0.0.1
HostKey {host_key}
PidFile none
UsePAM no
PasswordAuthentication yes
PermitEmptyPasswords no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile {folder}/authorized_keys
StrictModes no
PermitRootLogin no
AllowUsers {USER}
ChrootDirectory {root}
ForceCommand internal-sftp
Subsystem sftp internal-sftp
AllowTcpForwarding no
X11Forwarding no
PrintMotd no
MaxStartups 100:30:200
MaxAuthTries 20
LogLevel INFO
""")
        log = open(log_path, "ab")
        sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config], stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, preexec_fn=die_with_parent)
        log.close()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and sshd.poll() is None:
            with open(log_path, "rb") as file:
                if f"Server listening on 127.0.0.1 port {port}".encode() in file.read():
                    return sshd, port, client_key
            time.sleep(0.02)
        if sshd.poll() is None:
            sshd.kill()
            sshd.wait()
            break
        sshd.wait()  # the port was taken meanwhile: try another one
    with open(log_path, "rb") as file:
        raise RuntimeError("sshd did not start: " + file.read().decode(errors="replace")[-2000:])


class WebHandler(BaseHTTPRequestHandler):
    """Answers each endpoint with the file of its name in the web folder (or the default reply),
    with the status in "<name>.status" when there is one, after the seconds in "<name>.delay" when there
    are some, and appends every request to the log as it arrives."""

    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def handle_request(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {"method": method, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                  "body": base64.b64encode(body).decode()}
        with self.server.log_lock, open(self.server.request_log, "a") as log:
            log.write(json.dumps(record) + "\n")
        name = self.path.split("?", 1)[0].lstrip("/")
        reply_path = os.path.join(self.server.web_folder, name)
        status = 200
        if name and "/" not in name and os.path.isfile(reply_path):
            with open(reply_path, "rb") as file:
                reply = file.read()
        elif name in DEFAULT_REPLIES:
            reply = DEFAULT_REPLIES[name]
        else:
            status, reply = 404, b"not found\n"
        try:
            with open(reply_path + ".status") as file:
                status = int(file.read())
        except (OSError, ValueError):
            pass
        try:
            with open(reply_path + ".delay") as file:
                time.sleep(float(file.read()))
        except (OSError, ValueError):
            pass
        self.send_response(status)
        self.send_header("Content-Type", "text/xml; charset=UTF-8")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def do_GET(self):
        self.handle_request("GET")

    def do_POST(self):
        self.handle_request("POST")


def start_web_server(folder, ca, certificate, key):
    web_folder = os.path.join(folder, "web")
    os.mkdir(web_folder)
    server = ThreadingHTTPServer(("127.0.0.1", 0), WebHandler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.web_folder = web_folder
    server.request_log = os.path.join(folder, "requests.log")
    server.log_lock = threading.Lock()
    open(server.request_log, "w").close()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, web_folder


def stop(sshd, folder):
    if sshd is not None:
        children = descendants(sshd.pid)
        sshd.terminate()
        try:
            sshd.wait(5)
        except subprocess.TimeoutExpired:
            sshd.kill()
            sshd.wait()
        for pid in children:  # sessions still being served
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    if folder:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if os.geteuid() != 0:
        sys.exit("the local storage needs root: sshd's chroot and its system account require it")
    for tool in ("/usr/sbin/sshd", "/usr/bin/ssh-keygen", "/usr/bin/openssl"):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing (scripts/install-deps installs it)")

    def on_signal(number, frame):
        raise SystemExit(0)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)

    sshd, folder = None, None
    try:
        account = ensure_account()
        os.makedirs(BASE, mode=0o755, exist_ok=True)
        os.chmod(BASE, 0o755)
        remove_stale_instances()
        folder = os.path.join(BASE, f"{os.getpid()}-{secrets.token_hex(4)}")
        os.mkdir(folder, 0o755)
        with open(os.path.join(folder, "pid"), "w") as file:
            file.write(str(os.getpid()))
        root = os.path.join(folder, "root")
        make_data_folder(root, account)
        ca, certificate, key = make_certificates(folder)
        sshd, port, client_key = start_sshd(folder, root)
        web, web_folder = start_web_server(folder, ca, certificate, key)
        print(json.dumps({
            "host": "127.0.0.1", "port": port, "user": USER, "password": PASSWORD,
            "uid": account.pw_uid, "gid": account.pw_gid,
            "dataFolder": root, "serviceURL": f"https://localhost:{web.server_address[1]}",
            "serverName": SERVER_NAME, "storageDomain": STORAGE_DOMAIN, "caFile": ca,
            "requestLog": web.request_log, "webFolder": web_folder, "clientKey": client_key,
            "sshdPid": sshd.pid, "sshdLog": os.path.join(folder, "sshd.log"),
        }), flush=True)
        while sys.stdin.buffer.read(65536):
            pass
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1
    finally:
        stop(sshd, folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
