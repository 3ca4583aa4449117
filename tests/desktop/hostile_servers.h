// Hostile servers on loopback for the transfer tests: a small FTP server and an HTTP server,
// written in Python (Debian's /usr/bin/python3, socket module only), that send without end, send
// a line that never ends, announce a file too large to take, dribble two bytes a second, or never
// answer a command. Stopped by their pid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/python_server.h"

namespace osb::test {

class hostile_server {
  public:
    // ftp_endless: RETR, NLST and LIST send without end (names, one a line); ftp_endless_line:
    // they send one line that never ends; ftp_huge_size: SIZE says a file holds a terabyte;
    // ftp_drip: the data connection carries two bytes a second (ftp_drip_file: the same, with
    // SIZE and MDTM answered for the file); ftp_slow_reply: passive mode
    // is never answered. http_endless: a chunked answer without end; http_huge_length: an
    // answer that says it holds a terabyte; http_drip: two bytes a second. ftp_names (not
    // hostile): RETR, NLST and LIST send `count` names ("DSC_0000001.NEF"), one a line.
    // ftp_burst and http_burst: a file sent as three bursts of 5.5 x `count` bytes, seven
    // seconds apart (on average below `count` bytes a second, yet each burst lifts a moving
    // average over a few seconds above it); ftp_steady and http_steady: a file of 4 x `count`
    // bytes sent evenly at 2 x `count` bytes a second. ftp_file_only (not hostile): RETR sends
    // the bytes of the local file `file`; SIZE and MDTM are not known. ftp_size_says and
    // ftp_150_says: RETR sends the bytes of `file` while SIZE, or the RETR's "150" reply
    // ("(N bytes)"), announces `count` bytes; MDTM answers a fixed time. ftp_generated: SIZE
    // announces `count` bytes and RETR sends that many zero bytes, as fast as the socket takes
    // them.
    explicit hostile_server(const std::string& mode, std::int64_t count = 0,
                            const std::string& file = "") {
        process_ = std::make_unique<python_server>(
            script, std::vector<std::string>{mode, std::to_string(count), file});
    }

    int port() const { return process_->port(); }
    std::string server() const { return process_->server(); }

  private:
    static constexpr const char* script = R"py(
import socket, sys, threading, time
mode = sys.argv[1]
def endless(conn, drip, line):
    try:
        if drip:
            while True:
                conn.sendall(b"ab"); time.sleep(1)
        block = (b"x" * 65536) if line else b"".join(b"name%07d.jpg\r\n" % i for i in range(4096))
        while True:
            conn.sendall(block)
    except OSError:
        pass
    finally:
        conn.close()
def paced(conn, floor):
    if mode.endswith("_burst"):
        for i in range(3):
            if i: time.sleep(7)
            conn.sendall(b"b" * int(floor * 5.5))
    else:
        for i in range(40):
            conn.sendall(b"s" * (floor // 10)); time.sleep(0.05)
def paced_size(floor):
    return 3 * int(floor * 5.5) if mode.endswith("_burst") else 40 * (floor // 10)
def ftp(conn):
    f = conn.makefile("rb")
    def say(text):
        conn.sendall(text.encode() + b"\r\n")
    data = None
    say("220 ready")
    try:
        for raw in f:
            word = raw.decode("latin-1").strip().split(" ")[0].upper()
            if word == "USER": say("331 password")
            elif word == "PASS": say("230 in")
            elif word == "PWD": say('257 "/"')
            elif word in ("CWD", "TYPE"): say("200 ok")
            elif word in ("EPSV", "PASV"):
                if mode == "ftp_slow_reply": continue
                data = socket.socket(); data.bind(("127.0.0.1", 0)); data.listen(1)
                port = data.getsockname()[1]
                if word == "EPSV": say("229 Entering Extended Passive Mode (|||%d|)" % port)
                else: say("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
            elif word == "SIZE" and mode == "ftp_drip_file": say("213 1000000")
            elif word == "MDTM" and mode == "ftp_drip_file": say("213 20200101000000")
            elif word == "SIZE" and mode in ("ftp_size_says", "ftp_generated"): say("213 " + sys.argv[2])
            elif word == "MDTM" and mode in ("ftp_size_says", "ftp_150_says"): say("213 20200101000000")
            elif word == "RETR" and mode in ("ftp_size_says", "ftp_150_says"):
                say("150 Opening BINARY mode data connection (%s bytes)." % sys.argv[2] if mode == "ftp_150_says" else "150 here it comes")
                c, _ = data.accept(); data.close()
                with open(sys.argv[3], "rb") as f:
                    c.sendall(f.read())
                c.close()
                say("226 done")
            elif word == "RETR" and mode == "ftp_generated":
                say("150 here it comes")
                c, _ = data.accept(); data.close()
                left, block = int(sys.argv[2]), memoryview(bytes(4 << 20))
                try:
                    while left > 0:
                        n = min(left, len(block)); c.sendall(block[:n]); left -= n
                except OSError:
                    pass
                c.close()
                say("226 done")
            elif word == "SIZE":
                say("213 1000000000000" if mode == "ftp_huge_size" else "502 no SIZE here")
            elif word == "RETR" and mode in ("ftp_burst", "ftp_steady"):
                say("150 here it comes")
                c, _ = data.accept(); data.close()
                try:
                    paced(c, int(sys.argv[2]))
                finally:
                    c.close()
                say("226 done")
            elif word == "RETR" and mode == "ftp_file_only":
                say("150 here it comes")
                c, _ = data.accept(); data.close()
                with open(sys.argv[3], "rb") as f:
                    c.sendall(f.read())
                c.close()
                say("226 done")
            elif word in ("RETR", "NLST", "LIST") and mode == "ftp_names":
                say("150 here they come")
                c, _ = data.accept(); data.close()
                count = int(sys.argv[2])
                for start in range(0, count, 100000):
                    c.sendall(b"".join(b"DSC_%07d.NEF\r\n" % (i + 1) for i in range(start, min(count, start + 100000))))
                c.close()
                say("226 done")
            elif word in ("RETR", "NLST", "LIST"):
                say("150 here it comes")
                c, _ = data.accept(); data.close()
                threading.Thread(target=endless, args=(c, mode in ("ftp_drip", "ftp_drip_file"), mode == "ftp_endless_line"), daemon=True).start()
            elif word == "QUIT": say("221 bye"); break
            else: say("502 no")
    except OSError:
        pass
    conn.close()
def http(conn):
    try:
        f = conn.makefile("rb")
        for raw in f:
            if raw in (b"\r\n", b"\n"): break
        if mode in ("http_burst", "http_steady"):
            floor = int(sys.argv[2])
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % paced_size(floor))
            paced(conn, floor)
        elif mode == "http_huge_length":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n")
            endless(conn, False, True)
        else:
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            chunk = b"2\r\nab\r\n" if mode == "http_drip" else b"10000\r\n" + b"x" * 65536 + b"\r\n"
            while True:
                conn.sendall(chunk)
                if mode == "http_drip": time.sleep(1)
    except OSError:
        pass
    conn.close()
listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(8)
print("PORT %d" % listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=http if mode.startswith("http") else ftp, args=(conn,), daemon=True).start()
)py";

    std::unique_ptr<python_server> process_;
};

}  // namespace osb::test
