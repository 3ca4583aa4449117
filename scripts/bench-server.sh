#!/usr/bin/env bash
# Builds a release build and measures the photo server over loopback: one listing of 1,000
# camera-like JPEGs beside exiftool, and thumbnails per second from 10 concurrent clients:
#   ./scripts/bench-server.sh [--photos N] [--runs N] [--thumbs-per-client N]
#                             [--before-server PATH]
#                             [--attacks | --oracles | --owner-rows | --answer-line |
#                              --folder-at-once ...]
# Then the server under load and attack: "/hello" latency and thumbnails per second while 50
# clients ask thumbnails of 24-megapixel JPEGs, and while 50 slow-head and 10 short-body
# connections are held open. Last, the server under attack: "/hello" p99 and thumbnails per
# second with no attacker, while 16 addresses hold 32 idle connections each, while 500 bodies are
# stalled and while one address sends wrong tokens, with peak memory and threads ("--attacks" as
# the last argument skips the 24-megapixel load). Then crowds: a fresh address guessing after
# 4,096 addresses sent a wrong token each, an honest slow client while 65 keys churn idle
# connections, and "/hello" p99 while 16 and 64 clients with the token read slowly. Then the
# owner's "/hello" p95 while 70 addresses x 4 greet as fast as they can and 70 x 4 bodies linger
# ("--greeting-crowd" alone runs only that); the side roads to the token: guesses a second
# told apart per road from one address and from 64 fresh ones, the owner from a new and a known
# address while they guess, and the owner's slow requests beside 700 addresses holding one idle
# connection each ("--oracles" as the last argument: these alone). Last, the owner on a slow
# link: a 13 MB answer read at 160 KiB/s (whole or not, and its time). Then the owner's places:
# from an address that showed the token, its "/hello", a thumbnail and an edit, each given 10 s,
# beside 74 addresses x 27 and 1,500 addresses x 1 connections sending a head a byte every 0.4 s
# (the share answered, median and p95); slow readers with the token: six screen images of a
# 24-megapixel JPEG read at 8.5 KiB/s in parallel and one at 2 KiB/s (whole or not, and their
# time); new addresses: a token listing and a stranger's "/hello", each from a new address each
# time, beside 1,000 addresses holding one connection each that sent one byte, at a 1,024-descriptor
# limit, three token listings at once from a new address each time beside the same crowd (the
# share answered within 10 s and the groups whole), the owner's token greeting and a stranger's
# "/hello" from a new address each time beside 1,000 addresses each sending a 4 KiB body at
# 600 B/s, then the owner's token greeting sent 50 ms after its connection, the real program
# and the before program in child processes at 1,024 descriptors ("--paced-house" alone: this
# row), and another known address's thumbnails beside 16 stalled downloads with the token, ten
# of them filling the total of answers held (the share answered within 10 s, median and p95);
# the same thumbnails beside 16 stalled downloads of about 12 MB filling the default total (with
# when the first was let go and the server's lines saying the answers held are full); a token
# listing from a new address each time beside fresh addresses guessing at 2 a second (the share
# answered and, target, the median of the answered within 3 s); the known owner's "/hello" beside 3,000 addresses x 2 idle connections at
# a 20,000-descriptor limit (target: p50 under 0.1 s), with newcomers a second and the loop's
# CPU per newcomer; data requests beside answers held unread ("--answer-line" alone), each asked of
# the server program in a child process and of the before program: the owner's 11 downloads of
# about 12 MB read at 50 KB/s, paused 12 s with a stranger's request 10.5 s into the pause (how
# many arrive whole, target all), another device's listings beside 4 addresses x 10 unread
# downloads (the share answered within 10 s), and the phone's thumbnails beside its own 10
# downloads read steadily at 50 KB/s each (target: 90% within 10 s); the owner's app opening a
# folder, 40, 60 and 100 thumbnails at once from its known address, one per connection, under the
# bench's descriptor limit and under 1,024, the real program and the before program in child
# processes (how many answered, target all; "--folder-at-once" alone); and the server's CPU per large answer (screen image of a 24-megapixel JPEG, "/resized_image"
# 2560, a raw's screen image), the real program in a child process beside the same decode,
# scale and encode outside the server, with the program of the main before the connection loop's
# latest change as a second row ("--owner-rows" as the last argument: these alone). The before
# program is --before-server PATH, by default the kestrelview-server found under
# /tmp/kv-base-build; its row is skipped, with a line saying so, when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target server_bench kestrelview-server
before=()
if [[ " $* " != *" --before-server "* && -d /tmp/kv-base-build ]]; then
  found=$(find /tmp/kv-base-build -name kestrelview-server -type f -perm -u+x 2>/dev/null | head -n 1)
  if [ -n "$found" ]; then before=(--before-server "$found"); fi
fi
exec "$build/bench/server_bench" --server "$build/app/kestrelview-server" "${before[@]}" "$@"
