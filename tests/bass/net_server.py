#!/usr/bin/env python3
"""Servers for the network stream tests, on 127.0.0.1 only.

Usage: net_server.py FOLDER [--icecast]
Serves the files of FOLDER over HTTP (and FTP when pyftpdlib is there), prints
"http PORT" and "ftp PORT" (0 without pyftpdlib) on stdout, and runs until it is
terminated or its standard input closes (so it never outlives the test that started it).

--icecast also runs Icecast 2 with a private configuration in FOLDER/icecast, fed by
"ffmpeg -re" with a 440 Hz tone as MP3 on the mount /live (icy-br 128 added by the
mount's headers), and prints "icecast PORT" (0 when icecast2 or ffmpeg is missing) once
the mount is on the air. The title changes through Icecast's admin call:
  /admin/metadata?mount=/live&mode=updinfo&song=TITLE (user admin, password hackme).

HTTP paths:
  /files/NAME          the file with Content-Length
  /nolength/NAME       the file without Content-Length (the connection closes at its end)
  /slow/NAME           the file without Content-Length, 32 KB every 0.1 s
  /cut/NAME            Content-Length of the whole file, then the connection drops halfway
  /status/CODE         an empty answer with that status
  /loop                a redirect to itself
  /redirect/NAME       a redirect to /files/NAME
  /silent              accepts, then sends nothing
  /endless-header      a header line after another, for ever
  /icy/NAME?titles=A,B,C   a Shoutcast-style live stream: the file again and again with
                       in-band metadata every 4096 bytes, the title changing every 8 blocks
                       (bytes as given, percent-decoded, so any encoding can be sent)
  /icy-bad/NAME        like /icy, but the first metadata block claims more than follows
"""
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
META_INTERVAL = 4096


def read_file(name):
    path = os.path.join(FOLDER, os.path.basename(name))
    with open(path, "rb") as f:
        return f.read()


def meta_block(text):
    data = text
    padded = (len(data) + 15) // 16 * 16
    return bytes([padded // 16]) + data + b"\0" * (padded - len(data))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def content_type(self, name):
        if name.endswith(".mp3") or name.endswith(".mp2"):
            return "audio/mpeg"
        if name.endswith(".ogg"):
            return "application/ogg"
        if name.endswith(".wav"):
            return "audio/x-wav"
        return "application/octet-stream"

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        name = parts[2] if len(parts) > 2 else ""
        query = dict(p.split("=", 1) for p in url.query.split("&") if "=" in p)
        try:
            if kind in ("files", "nolength", "slow", "cut"):
                self.send_file(kind, name)
            elif kind == "status":
                self.send_response(int(name))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "loop":
                self.send_response(302)
                self.send_header("Location", "/loop")
                self.end_headers()
            elif kind == "redirect":
                self.send_response(302)
                self.send_header("Location", "/files/" + name)
                self.end_headers()
            elif kind == "silent":
                time.sleep(30)
            elif kind == "endless-header":
                self.wfile.write(b"HTTP/1.0 200 OK\r\n")
                for i in range(1000000):
                    self.wfile.write(b"X-Filler-%d: %s\r\n" % (i, b"y" * 200))
                    time.sleep(0.001)
            elif kind in ("icy", "icy-bad"):
                titles = query.get("titles", "First,Second,Third").split(",")
                self.send_icy(name, [urllib.parse.unquote_to_bytes(t) for t in titles], kind == "icy-bad")
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def send_file(self, kind, name):
        try:
            data = read_file(name)
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", self.content_type(name))
        if kind in ("files", "cut"):
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if kind == "cut":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        elif kind == "slow":
            for at in range(0, len(data), 32768):
                self.wfile.write(data[at:at + 32768])
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self.wfile.write(data)

    def send_icy(self, name, titles, bad):
        data = read_file(name)
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("icy-name", "Test Radio")
        self.send_header("icy-genre", "Tones")
        self.send_header("icy-br", "128")
        wants_meta = self.headers.get("Icy-MetaData") == "1"
        if wants_meta:
            self.send_header("icy-metaint", str(META_INTERVAL))
        self.end_headers()
        blocks = 0
        title = 0
        stream = data
        while True:
            chunk, stream = stream[:META_INTERVAL], stream[META_INTERVAL:]
            if len(stream) < META_INTERVAL:
                stream += data
            self.wfile.write(chunk)
            if wants_meta:
                if bad:
                    self.wfile.write(bytes([200]) + b"StreamTitle='cut")
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if blocks % 8 == 0:
                    text = b"StreamTitle='" + titles[title % len(titles)] + b"';StreamUrl='http://example.invalid/';"
                    self.wfile.write(meta_block(text))
                    title += 1
                else:
                    self.wfile.write(b"\0")
            blocks += 1
            self.wfile.flush()
            time.sleep(0.02)


def start_ftp():
    try:
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import ThreadedFTPServer
    except ImportError:
        return 0
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(FOLDER)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = ThreadedFTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.socket.getsockname()[1]


CHILDREN = []


def die_with_parent():
    # Children end when this process ends, however it ends.
    import ctypes
    import signal
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


ICECAST_XML = """<icecast>
  <location>test</location><admin>test@localhost</admin>
  <limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>
    <burst-size>65535</burst-size></limits>
  <authentication><source-password>hackme</source-password><relay-password>hackme</relay-password>
    <admin-user>admin</admin-user><admin-password>hackme</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>{port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <mount type="normal"><mount-name>/live</mount-name>
    <http-headers><header name="icy-br" value="128" /></http-headers></mount>
  <fileserve>1</fileserve>
  <paths><basedir>{dir}</basedir><logdir>{dir}</logdir><webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot><pidfile>{dir}/icecast.pid</pidfile></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>{owner}</security>
</icecast>
"""


def start_icecast():
    import shutil
    import subprocess
    import urllib.request
    if not shutil.which("icecast2") or not shutil.which("ffmpeg"):
        return 0
    folder = os.path.join(FOLDER, "icecast")
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o777)
    port = free_port()
    owner = ""
    if os.getuid() == 0:  # Icecast refuses to run as root
        owner = "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
    config = os.path.join(folder, "icecast.xml")
    with open(config, "w") as f:
        f.write(ICECAST_XML.format(port=port, dir=folder, owner=owner))
    quiet = subprocess.DEVNULL
    CHILDREN.append(subprocess.Popen(["icecast2", "-c", config], stdin=quiet, stdout=quiet, stderr=quiet,
                                     preexec_fn=die_with_parent))
    # Wait for Icecast, then feed it (a feed started too early fails for good). The limits
    # are generous: on a loaded machine Icecast and ffmpeg take seconds to come up.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    CHILDREN.append(subprocess.Popen(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
         "-content_type", "audio/mpeg", "-ice_name", "Aubadine Test FM", "-f", "mp3",
         "icecast://source:hackme@127.0.0.1:%d/live" % port],
        stdin=quiet, stdout=quiet, stderr=quiet, preexec_fn=die_with_parent))
    # On the air once the mount answers with sound.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/live" % port, timeout=2) as r:
                if r.status == 200 and r.read(4096):
                    return port
        except OSError:
            pass
        time.sleep(0.05)
    return 0


def stop_children():
    for child in CHILDREN:
        child.terminate()
    for child in CHILDREN:
        try:
            child.wait(timeout=5)
        except Exception:
            child.kill()
            child.wait()


def main():
    http = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    http.daemon_threads = True
    threading.Thread(target=http.serve_forever, daemon=True).start()
    ftp = start_ftp()
    print("http", http.server_address[1], flush=True)
    print("ftp", ftp, flush=True)
    if "--icecast" in sys.argv[2:]:
        try:
            print("icecast", start_icecast(), flush=True)
        except Exception:
            print("icecast", 0, flush=True)
    try:
        sys.stdin.read()  # until the test closes it (or dies)
    finally:
        stop_children()
    os._exit(0)


main()
