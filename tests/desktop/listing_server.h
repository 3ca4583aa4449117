// A loopback FTP server for the listing tests and benchmark, in Python (Debian's
// /usr/bin/python3, socket module only): every NLST and LIST is answered with one given line
// repeated to a given number of bytes, in whatever folder it is asked for, except in a folder
// named "warm", which holds that line once (a listing that readies the transfers). Stopped by
// its pid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/python_server.h"

namespace osb::test {

class listing_server {
  public:
    // The line as it is sent, its line end included; as many whole lines as fit in bytes.
    listing_server(const std::string& line, std::int64_t bytes) {
        std::string hex;
        for (const unsigned char c : line) {
            static constexpr char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        process_ = std::make_unique<python_server>(
            script, std::vector<std::string>{hex, std::to_string(bytes)});
    }

    int port() const { return process_->port(); }
    std::string server() const { return process_->server(); }

  private:
    static constexpr const char* script = R"py(
import socket, sys, threading
line = bytes.fromhex(sys.argv[1])
count = int(sys.argv[2]) // len(line)
def ftp(conn):
    f = conn.makefile("rb")
    def say(text):
        conn.sendall(text.encode() + b"\r\n")
    data = None
    folder = ""
    say("220 ready")
    try:
        for raw in f:
            text = raw.decode("latin-1").strip()
            word = text.split(" ")[0].upper()
            if word == "USER": say("331 password")
            elif word == "PASS": say("230 in")
            elif word == "PWD": say('257 "/"')
            elif word == "CWD": folder = text[4:].rstrip("/").split("/")[-1]; say("250 ok")
            elif word == "TYPE": say("200 ok")
            elif word in ("EPSV", "PASV"):
                data = socket.socket(); data.bind(("127.0.0.1", 0)); data.listen(1)
                port = data.getsockname()[1]
                if word == "EPSV": say("229 Entering Extended Passive Mode (|||%d|)" % port)
                else: say("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
            elif word in ("NLST", "LIST"):
                say("150 here they come")
                c, _ = data.accept(); data.close()
                block = line * 65536
                left = 1 if folder == "warm" else count
                while left > 0:
                    n = min(left, 65536)
                    c.sendall(block if n == 65536 else line * n)
                    left -= n
                c.close()
                say("226 done")
            elif word == "QUIT": say("221 bye"); break
            else: say("502 no")
    except OSError:
        pass
    conn.close()
listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(8)
print("PORT %d" % listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=ftp, args=(conn,), daemon=True).start()
)py";

    std::unique_ptr<python_server> process_;
};

}  // namespace osb::test
