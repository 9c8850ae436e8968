#!/usr/bin/env python3
"""Fault-injecting peers for the networking scenarios, all on 127.0.0.1.

Starts a DNS responder (UDP and TCP on one port), an HTTP server and a SOCKS5 responder
that answer wrongly on purpose, writes "name port" lines to the ready file once every
socket listens, logs each HTTP request line to the log file, and ends by itself after
--lifetime seconds (or when killed).
"""
import argparse
import socket
import socketserver
import struct
import threading
import time

HOST = "127.0.0.1"


# ---- DNS --------------------------------------------------------------------------------

def read_question(query):
    pos, labels = 12, []
    while query[pos] != 0:
        n = query[pos]
        labels.append(query[pos + 1:pos + 1 + n].decode("ascii", "replace"))
        pos += 1 + n
    return ".".join(labels).lower(), query[12:pos + 5]


def dns_answer(query, over_tcp):
    """The bent answer for the name asked, or None to stay silent."""
    qid = struct.unpack(">H", query[:2])[0]
    name, question = read_question(query)
    a_record = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4)

    def msg(flags=0x8180, qd=1, an=1, q=question, body=a_record + bytes([127, 0, 0, 7]), ident=qid):
        return struct.pack(">HHHHHH", ident, flags, qd, an, 0, 0) + q + body

    label = name.split(".")[0]
    if label == "silent":
        return None
    if label == "badid":
        return msg(ident=(qid + 1) & 0xFFFF)
    if label == "twoquestions":
        return msg(qd=2)
    if label == "otherdomain":
        return msg(q=b"\x07another\x04test\x00\x00\x01\x00\x01")
    if label == "loop":  # the answer's name points at itself
        return msg(body=b"\xc0\x1c" + struct.pack(">HHIH", 1, 1, 60, 4) + bytes(4))
    if label == "pastend":  # data length past the end of the message
        return msg(body=a_record[:-2] + struct.pack(">H", 200) + bytes(4))
    if label == "manyanswers":
        return msg(an=0xFFFF)
    if label == "refused":
        return msg(flags=0x8185, an=0, body=b"")
    if label == "truncated":  # TC over UDP; the whole answer over TCP only
        if not over_tcp:
            return msg(flags=0x8380, an=0, body=b"")
        return msg(body=a_record + bytes([127, 0, 0, 9]))
    return msg(flags=0x8183, an=0, body=b"")  # NXDOMAIN


class DnsUdp(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        try:
            answer = dns_answer(data, False)
        except Exception:
            return
        if answer is not None:
            sock.sendto(answer, self.client_address)


class DnsTcp(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(10)
        try:
            length = struct.unpack(">H", recv_exact(self.request, 2))[0]
            answer = dns_answer(recv_exact(self.request, length), True)
            if answer is not None:
                self.request.sendall(struct.pack(">H", len(answer)) + answer)
        except (OSError, ValueError):
            pass


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        if not piece:
            raise ValueError("closed")
        data += piece
    return data


# ---- HTTP -------------------------------------------------------------------------------

class HttpFaults(socketserver.BaseRequestHandler):
    counters = {}
    lock = threading.Lock()
    log_path = None

    def handle(self):
        sock = self.request
        sock.settimeout(15)
        try:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                piece = sock.recv(4096)
                if not piece:
                    return
                head += piece
            request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
            with HttpFaults.lock:
                with open(HttpFaults.log_path, "a") as log:
                    log.write(request_line + "\n")
            path = request_line.split(" ")[1] if " " in request_line else "/"
            header_block, _, rest = head.partition(b"\r\n\r\n")
            length = 0
            for line in header_block.split(b"\r\n")[1:]:
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":", 1)[1])
            while len(rest) < length:
                piece = sock.recv(65536)
                if not piece:
                    break
                rest += piece
            self.respond(sock, path, head[:len(header_block) + 4] + rest[:length])
        except OSError:
            pass

    def count(self, path):
        with HttpFaults.lock:
            HttpFaults.counters[path] = HttpFaults.counters.get(path, 0) + 1
            return HttpFaults.counters[path]

    @staticmethod
    def reply(sock, status, body=b"", headers=()):
        lines = ["HTTP/1.1 " + status, "Content-Length: %d" % len(body), "Connection: close"] + list(headers)
        sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)

    def respond(self, sock, path, request):
        if path.startswith("/echo"):  # the request as it arrived
            self.reply(sock, "200 OK", request, ["Content-Type: application/octet-stream"])
        elif path == "/flaky":  # 500 on the first request, 200 after
            if self.count(path) == 1:
                self.reply(sock, "500 Internal Server Error", b"broken")
            else:
                self.reply(sock, "200 OK", b"recovered")
        elif path == "/always500":
            self.count(path)
            self.reply(sock, "500 Internal Server Error", b"broken")
        elif path == "/noblank":
            sock.sendall(b"HTTP/1.1-200-OK\r\nContent-Length: 0\r\n\r\n")
        elif path == "/short":  # announces 100 bytes, sends 10, closes
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
        elif path == "/until-close":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it until the end")
        elif path == "/stall":  # nothing at all, for longer than the client waits
            time.sleep(12)
        elif path == "/stall-body":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nfirst")
            time.sleep(12)
        elif path == "/huge-header":  # one header line of 4 MB
            sock.sendall(b"HTTP/1.1 200 OK\r\nX-Big: ")
            try:
                for _ in range(64):
                    sock.sendall(b"x" * 65536)
                sock.sendall(b"\r\n\r\n")
            except OSError:
                pass
        elif path == "/negative-length":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n")
        elif path == "/huge-length":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\n")
        elif path == "/chunk-overflow":
            sock.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\nabc")
        elif path == "/see-other":  # POST answered with 303 to the echo
            self.reply(sock, "303 See Other", b"", ["Location: /echo/after-303"])
        elif path == "/rel/start":  # a location without "/" replaces the last component
            self.reply(sock, "302 Found", b"", ["Location: echo-here"])
        elif path == "/rel/echo-here":
            self.reply(sock, "200 OK", request)
        elif path == "/blank":
            self.reply(sock, "307 Temporary Redirect", b"", ["Location: /echo/with blank"])
        elif path == "/utf8":
            self.reply(sock, "200 OK", "caf\u00e9 \u4e2d".encode("utf-8"), ['Content-Type: Text/Plain; charset="UTF-8"'])
        elif path == "/error404-page":
            self.reply(sock, "200 OK", b"<html><title>Error 404</title></html>", ["Content-Type: text/html"])
        else:
            self.reply(sock, "404 Not Found", b"none")


# ---- SOCKS5 -----------------------------------------------------------------------------

class SocksFaults(socketserver.BaseRequestHandler):
    """The first greeting byte decides nothing; the destination port picks the fault:
    1..9 reply with that code, 100 wrong version in the status, 101 address type 5,
    102 bound address cut short, 103 closes after the status, 104 bound domain (type 3)
    and then a short HTTP answer, 105 bound IPv6 (type 4) and the same answer."""

    def handle(self):
        sock = self.request
        sock.settimeout(10)
        try:
            greeting = recv_exact(sock, 2)
            recv_exact(sock, greeting[1])
            sock.sendall(b"\x05\x00")
            head = recv_exact(sock, 4)
            if head[3] == 1:
                recv_exact(sock, 4)
            elif head[3] == 3:
                recv_exact(sock, recv_exact(sock, 1)[0])
            port = struct.unpack(">H", recv_exact(sock, 2))[0]
            if 1 <= port <= 9:
                sock.sendall(bytes([5, port, 0, 1, 0, 0, 0, 0, 0, 0]))
            elif port == 100:
                sock.sendall(b"\x04\x00")
            elif port == 101:
                sock.sendall(b"\x05\x00\x00\x05" + bytes(6))
            elif port == 102:
                sock.sendall(b"\x05\x00\x00\x01\x7f\x00")
                time.sleep(1)
            elif port == 103:
                sock.sendall(b"\x05\x00")
            elif port == 104:
                sock.sendall(b"\x05\x00\x00\x03\x09localhost\x00\x50")
                self.answer_http(sock)
            elif port == 105:
                sock.sendall(b"\x05\x00\x00\x04" + bytes(16) + b"\x00\x50")
                self.answer_http(sock)
        except (OSError, ValueError):
            pass

    @staticmethod
    def answer_http(sock):
        head = b""
        while b"\r\n\r\n" not in head:
            piece = sock.recv(4096)
            if not piece:
                return
            head += piece
        sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nthrough")


class SilentServer(socketserver.BaseRequestHandler):
    """Accepts and says nothing (a proxy that never answers)."""

    def handle(self):
        time.sleep(8)


class Threaded(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


class ThreadedUdp(socketserver.ThreadingMixIn, socketserver.UDPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()
    HttpFaults.log_path = args.log
    open(args.log, "w").close()

    servers = {}
    dns_tcp = Threaded((HOST, 0), DnsTcp)
    port = dns_tcp.server_address[1]
    servers["dns_tcp"] = dns_tcp
    servers["dns"] = ThreadedUdp((HOST, port), DnsUdp)
    servers["http"] = Threaded((HOST, 0), HttpFaults)
    servers["socks"] = Threaded((HOST, 0), SocksFaults)
    servers["silent"] = Threaded((HOST, 0), SilentServer)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(args.ready + ".tmp", "w") as ready:
        for name in ("dns", "http", "socks", "silent"):
            ready.write("%s %d\n" % (name, servers[name].server_address[1]))
    import os
    os.replace(args.ready + ".tmp", args.ready)
    time.sleep(args.lifetime)


if __name__ == "__main__":
    main()
