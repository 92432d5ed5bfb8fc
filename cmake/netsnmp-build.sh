#!/usr/bin/env bash
# Build the patched Net-SNMP library that the project links statically.
#
#   netsnmp-build.sh REPO CACHE OUT CC [EXTRA_CFLAGS]
#
# REPO   the project's source tree (for snmpext/ and snmpext/patches/)
# CACHE  a directory shared by all build trees: the Debian source package
#        (Debian's own patches applied) and one configured copy per compiler
# OUT    where this build tree keeps its patched copy; the library lands in
#        OUT/lib/libnetsnmp.a and the headers are OUT/tree/include
# CC     the C compiler the library is configured and built with
#
# Fetching and configuring happen once per CACHE; every call rebuilds the
# patched copy from the configured one, so a changed patch series or a
# changed snmpext/ source always reaches the library.
set -euo pipefail

repo=$(cd "$1" && pwd)
cache=$2
out=$3
cc=$4
extra_cflags=${5:-}
version=5.9.3

mkdir -p "$cache" "$out"
cache=$(cd "$cache" && pwd)
out=$(cd "$out" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# 1. The Debian source package, Debian's patches applied by dpkg-source.
src=$cache/src
if [ ! -f "$cache/src.stamp" ]; then
    "$repo/scripts/enable-deb-src.sh"
    rm -rf "$cache/fetch" "$src"
    mkdir -p "$cache/fetch"
    (cd "$cache/fetch" && apt-get source -qq "net-snmp" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
    dir=$(find "$cache/fetch" -maxdepth 1 -type d -name "net-snmp-${version}*" | head -n 1)
    if [ -z "$dir" ] || [ ! -f "$dir/debian/changelog" ]; then
        echo "netsnmp-build: apt-get source net-snmp gave no net-snmp-${version} source tree" >&2
        exit 1
    fi
    (cd "$dir" && dpkg-parsechangelog -S Version) >"$cache/debian-version"
    mv "$dir" "$src"
    rm -rf "$cache/fetch"
    touch "$cache/src.stamp"
fi

# 2. One configured copy per compiler: only the library, UDP over IPv4, the
#    user-based security model with OpenSSL; no agent, applications, MIB
#    loading or the library's own AES-192/256 and 3DES options.
ccname=$(basename "$cc")
configured=$cache/configured-$ccname
if [ ! -f "$configured.stamp" ]; then
    rm -rf "$configured" "$configured.tmp"
    cp -a "$src" "$configured.tmp"
    (
        cd "$configured.tmp"
        ./configure CC="$cc" --with-defaults --disable-shared --enable-static --with-pic \
            --disable-agent --disable-applications --disable-manuals --disable-scripts \
            --disable-mibs --disable-mib-loading --disable-blumenthal-aes \
            --without-perl-modules --disable-embedded-perl --without-python-modules \
            --without-rpm --without-pcre --without-nl --with-openssl \
            --with-transports="UDP" --with-out-transports="TCP Unix Alias Callback UDPIPv6 TCPIPv6" \
            --with-security-modules="usm" --with-logfile=none \
            --with-sys-contact=none --with-sys-location=none
    ) >"$cache/configure-$ccname.log" 2>&1 || {
        echo "netsnmp-build: configure failed, see $cache/configure-$ccname.log" >&2
        tail -n 30 "$cache/configure-$ccname.log" >&2
        exit 1
    }
    mv "$configured.tmp" "$configured"
    touch "$configured.stamp"
fi

# 3. A fresh patched copy: our series, our sources, then the library.
tree=$out/tree
rm -rf "$tree" "$out/lib"
cp -a "$configured" "$tree"
series=$repo/snmpext/patches/series
if [ -f "$series" ]; then
    while read -r patch _; do
        case "$patch" in ''|'#'*) continue ;; esac
        if ! patch -d "$tree" -p1 -s --no-backup-if-mismatch -i "$repo/snmpext/patches/$patch"; then
            echo "netsnmp-build: patch $patch does not apply" >&2
            exit 1
        fi
    done <"$series"
fi
objs=
for f in "$repo"/snmpext/*.c "$repo"/snmpext/*.h; do
    [ -e "$f" ] || continue
    cp "$f" "$tree/snmplib/"
    case "$f" in *.c) b=$(basename "$f" .c); objs="$objs $b.lo" ;; esac
done
echo "SNMPEXT_LOBJS =$objs" >"$tree/snmplib/snmpext.mk"
(cd "$tree" && ./config.status >/dev/null)
cflags="$(sed -n 's/^CFLAGS[[:space:]]*=[[:space:]]*//p' "$tree/snmplib/Makefile") $extra_cflags"
if ! make -C "$tree/snmplib" -j"$jobs" CFLAGS="$cflags" >"$out/build.log" 2>&1; then
    grep -E 'error|Error' "$out/build.log" | head -n 40 >&2
    echo "netsnmp-build: the library did not build, see $out/build.log" >&2
    exit 1
fi
mkdir -p "$out/lib"
cp "$tree/snmplib/.libs/libnetsnmp.a" "$out/lib/libnetsnmp.a"
