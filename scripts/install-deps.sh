#!/usr/bin/env bash
# Installs every Debian package that the build, the server and the tests need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  # foundation: GIO for the Trash
  libglib2.0-dev
  # foundation: libblkid reads the serial or UUID of a volume's file system
  libblkid-dev
  # foundation: MD5 digests through OpenSSL's libcrypto
  libssl-dev
  # metadata: Exempi as the XMP toolkit, libtiff for the XMP of TIFF files, expat to read a
  # packet's RDF where the toolkit changes it
  libexempi-dev libtiff-dev libexpat1-dev
  # metadata test oracles: exiftool and exiv2 write and check realistic fixtures
  libimage-exiftool-perl exiv2
  # imaging: libjpeg (v62 API, with libjpeg-turbo's SIMD paths) and Little CMS 2
  libjpeg62-turbo-dev liblcms2-dev
  # imaging: libpng for the PNG codec (libtiff, listed above, for the TIFF codec)
  libpng-dev
  # imaging test oracle: tiffdump shows the byte order and entries of TIFF files we write
  libtiff-tools
  # imaging benchmark: vipsthumbnail to compare the image road with
  libvips-tools
  # imaging benchmark: libvips's C API, to time its affine transform beside the rotated resampling
  libvips-dev
  # imaging: LibRaw decodes camera raw files; its dcraw_emu is the raw benchmark's yardstick
  libraw-dev libraw-bin
  # imaging: the raw worker confines itself with a system-call filter
  libseccomp-dev
  # imaging: the build compiles that confinement for arm64 too (its system-call trap is
  # machine code of its own there)
  g++-aarch64-linux-gnu
  # server: OpenSSL's libcrypto for MD5 and the constant-time token compare
  libssl-dev
  # foundation: SQLite for the city-to-coordinates database, the photo search index and the
  # desktop catalogue and transfer log
  libsqlite3-dev
  # database tests and the search bench: the sqlite3 command-line shell inspects index files
  # and is the yardstick the search queries are timed beside
  sqlite3
  # application: libnotify for user notifications, libsecret for the server password
  libnotify-dev libsecret-1-dev
  # application: NAT port mapping (NAT-PMP, then UPnP IGD), Bonjour through Avahi, and libcurl
  # for the address check, the reachability probe, the update feed and the desktop code's FTP
  # and HTTP requests
  libnatpmp-dev libminiupnpc-dev libavahi-client-dev libcurl4-openssl-dev
  # application: the tray icon on desktops, a StatusNotifierItem through Ayatana AppIndicator with
  # GTK 3 menus and dialogs (pulls in libgtk-3-dev); its menu's D-Bus items (libdbusmenu-glib)
  libayatana-appindicator3-dev libdbusmenu-glib-dev
  # application tray tests and foundation's file dialog tests: a private session bus (dbus-daemon,
  # dbus-run-session); a virtual X display for GTK
  dbus xvfb
  # foundation's volume tests: a small ext2 card image (mkfs.ext2), loop-mounted as root; the
  # cards and disks people use through FUSE, as the desktop sees them: exFAT through exfat-fuse,
  # FAT through fusefat, NTFS through ntfs-3g and lowntfs-3g
  e2fsprogs mount fuse3 exfat-fuse exfatprogs fusefat dosfstools ntfs-3g
  # imaging tests: a slow volume of their own through libfuse, its reads waiting as a share's do
  libfuse3-dev
  # text tables: expat reads the translation files
  libexpat1-dev
  # foundation: expat reads GPX tracks (listed above); xmllint counts a track's points in the
  # tests and is the GPX bench's yardstick
  libxml2-utils
  # server test oracle: an independent HTTP client
  curl
  # desktop tests: a real FTP server on loopback, and hostile FTP and HTTP servers written with
  # the socket module (both run with Debian's /usr/bin/python3)
  python3 python3-pyftpdlib
  # ingest benchmark: rsync (with --fsync) is the yardstick the copy and the checked move are
  # timed beside
  rsync
  # fuzzing: clang with libFuzzer and its sanitizer runtimes, for the targets in fuzz/
  clang libclang-rt-14-dev
  # tests: other locales (decimal comma, 12-hour clock) to show that our texts ignore them
  locales-all
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
