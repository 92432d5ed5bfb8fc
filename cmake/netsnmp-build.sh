#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Build the patched Net-SNMP library that the project links statically.
#
#   netsnmp-build.sh [--tree-only] REPO SOURCE CACHE OUT CC [EXTRA_CFLAGS]
#
# --tree-only  stop once the patched copy (its headers) is in place, and
#              touch OUT/tree.stamp; the library is built by a later run
# REPO    the project's source tree (snmpext/ and snmpext/patches/)
# SOURCE  Debian's net-snmp source package, unpacked with Debian's patches
#         applied (scripts/fetch-netsnmp.sh puts it in place); only read
# CACHE   configured trees shared by build trees: one per (Debian version,
#         configure options), made once
# OUT     this build tree's patched copy: OUT/tree (headers in
#         OUT/tree/include), the library in OUT/lib/libnetsnmp.a
# CC      the C compiler this flavour of the library is built with
#
# Nothing is written outside CACHE and OUT.  configure runs with the
# system's cc; every flavour (sanitizers, clang for fuzzing, release) is
# built from that one configured tree with its compiler and flags given at
# make time.  The patched copy is kept between builds: a changed patch
# series makes a fresh copy; a changed snmpext/ source is copied over and
# only what depends on it is rebuilt.
set -euo pipefail

tree_only=0
if [ "${1:-}" = --tree-only ]; then
    tree_only=1
    shift
fi
repo=$(cd "$1" && pwd)
src=$2
cache=$3
out=$4
cc=$5
extra_cflags=${6:-}

fail() { echo "netsnmp-build: $*" >&2; exit 1; }
# Seconds since the given start (SECONDS keeps whole seconds only).
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

pinned=$(cat "$repo/snmpext/netsnmp-debian-version")
have=$(sed -n '1s/^net-snmp (\([^)]*\)).*/\1/p' "$src/debian/changelog" 2>/dev/null || true)
if [ "$have" != "$pinned" ]; then
    fail "the patch series is for Debian's net-snmp $pinned, but $src holds ${have:-no net-snmp source}; run scripts/fetch-netsnmp.sh"
fi

mkdir -p "$cache" "$out"
cache=$(cd "$cache" && pwd)
out=$(cd "$out" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# 1. One configured tree per (Debian version, configure options): only the
#    library, UDP over IPv4 and IPv6, the user-based security model with OpenSSL; no
#    agent, applications, MIB loading or the library's own AES-192/256 and
#    3DES options.
options=(--with-defaults --disable-shared --enable-static --with-pic
         --disable-agent --disable-applications --disable-manuals --disable-scripts
         --disable-mibs --disable-mib-loading --disable-blumenthal-aes
         --without-perl-modules --disable-embedded-perl --without-python-modules
         --without-rpm --without-pcre --without-nl --with-openssl
         --enable-ipv6 "--with-transports=UDP UDPIPv6" "--with-out-transports=TCP Unix Alias Callback TCPIPv6"
         --with-security-modules=usm --with-logfile=none
         --with-sys-contact=none --with-sys-location=none)
key=$(printf '%s\n' "$pinned" "${options[@]}" | sha256sum | cut -c1-16)
configured=$cache/configured-$key
exec 9>"$cache/.lock"
flock 9
if [ ! -f "$configured/.brenvik-configured" ]; then
    echo "netsnmp-build: configuring net-snmp $pinned in $configured"
    started=$(now)
    rm -rf "$configured" "$configured.tmp"
    cp -a "$src" "$configured.tmp"
    # configure's answers on the platform the project is made for, as a
    # cache of its own (cmake/netsnmp-config.cache): used only where its
    # first line names this machine's platform and these options, else
    # configure asks everything itself.  Either way the answers end up in
    # the configured tree's config.cache; to renew the project's copy, put
    # the platform line this script prints in front of that file.  dash
    # runs configure's script faster than bash.
    platform="# platform: debian $(cut -d. -f1 /etc/debian_version 2>/dev/null) $(dpkg --print-architecture 2>/dev/null)"
    platform="$platform cc $(cc -dumpfullversion 2>/dev/null) options $key"
    if [ "$(head -n 1 "$repo/cmake/netsnmp-config.cache" 2>/dev/null)" = "$platform" ]; then
        cp "$repo/cmake/netsnmp-config.cache" "$configured.tmp/config.cache"
        echo "netsnmp-build: configure's answers for this platform come from cmake/netsnmp-config.cache"
    else
        echo "netsnmp-build: no cached configure answers for '$platform'"
    fi
    shell=/bin/sh
    [ -x /bin/dash ] && shell=/bin/dash
    (cd "$configured.tmp" && CONFIG_SHELL=$shell "$shell" ./configure --cache-file=config.cache CC=cc "${options[@]}") \
        >"$cache/configure-$key.log" 2>&1 || {
        tail -n 30 "$cache/configure-$key.log" >&2
        fail "configure failed, see $cache/configure-$key.log"
    }
    printf '%s\n' "$pinned" "${options[@]}" >"$configured.tmp/.brenvik-configured"
    mv "$configured.tmp" "$configured"
    echo "netsnmp-build: configure took $(since "$started") s"
fi
flock -u 9

# 2. This tree's patched copy.  The snmpext/ sources are copied into
#    snmplib/ first (the make command line below links them), then the series.
tree=$out/tree
series_id=$( { echo "$key"; cat "$repo/snmpext/patches/series"
               while read -r p _; do
                   case "$p" in ''|'#'*) continue ;; esac
                   cat "$repo/snmpext/patches/$p"
               done <"$repo/snmpext/patches/series"; } | sha256sum | cut -c1-16)
if [ "$(cat "$tree/.brenvik-series" 2>/dev/null || true)" != "$series_id" ]; then
    rm -rf "$tree" "$tree.tmp" "$out/lib"
    cp -a "$configured" "$tree.tmp"
    cp "$repo"/snmpext/*.c "$repo"/snmpext/*.h "$tree.tmp/snmplib/"
    while read -r p _; do
        case "$p" in ''|'#'*) continue ;; esac
        patch -d "$tree.tmp" -p1 -s --no-backup-if-mismatch -i "$repo/snmpext/patches/$p" ||
            fail "patch $p does not apply to net-snmp $pinned"
    done <"$repo/snmpext/patches/series"
    echo "$series_id" >"$tree.tmp/.brenvik-series"
    mv "$tree.tmp" "$tree"
else
    # Changed sources only; whatever includes a changed header is rebuilt.
    for f in "$repo"/snmpext/*.c "$repo"/snmpext/*.h; do
        dest=$tree/snmplib/$(basename "$f")
        cmp -s "$f" "$dest" && continue
        cp "$f" "$dest"
        case "$f" in
        *.h) grep -l "\"$(basename "$f")\"" "$tree"/snmplib/*.c | xargs -r touch ;;
        esac
    done
fi

if [ "$tree_only" = 1 ]; then
    touch "$out/tree.stamp"
    exit 0
fi

# 3. The library, with this flavour's compiler and flags.  libtool was
#    configured for cc; --tag=CC lets it drive another C compiler.
#    Only the snmplib/ objects that the programs, tests and fuzz targets
#    link are built (the client side of the SNMP API, the user-based
#    security model, UDP over IPv4 and IPv6), and our additions: every
#    snmpext/*.c, copied into snmplib/ above.  They are named here, as
#    part of the library's own LOBJS, so that no patch edits Makefile.in.
#    A program that needs one more object fails to link: add it here.
objects=(asn1 callback container container_binary_array container_list_ssll container_null
         data_list default_store int64 keytools large_fd_set lcd_time mib read_config scapi
         snmp snmp_alarm snmp_api snmp_auth snmp_client snmp_debug snmp_enum snmp_logging
         snmp_secmod snmp_service snmp_transport snmp_version snmpusm snmpv3 system tools vacm
         transports/snmpSocketBaseDomain transports/snmpIPBaseDomain transports/snmpIPv4BaseDomain
         transports/snmpUDPBaseDomain transports/snmpUDPDomain transports/snmpUDPIPv4BaseDomain
         transports/snmpIPv6BaseDomain transports/snmpUDPIPv6Domain
         strlcat strlcpy)  # the library's own, which configure picks where the C library has none
for f in "$repo"/snmpext/*.c; do
    objects+=("$(basename "$f" .c)")
done
lobjs="${objects[*]/%/.lo}"
cflags="$(sed -n 's/^CFLAGS[[:space:]]*=[[:space:]]*//p' "$tree/snmplib/Makefile") $extra_cflags"
flavour="$cc $cflags"
if [ "$(cat "$tree/.brenvik-flavour" 2>/dev/null || true)" != "$flavour" ]; then
    make -C "$tree/snmplib" clean >/dev/null 2>&1 || true
    echo "$flavour" >"$tree/.brenvik-flavour"
fi
started=$(now)
if ! make -C "$tree/snmplib" -j"$jobs" CC="$cc" LINKCC="$cc" CFLAGS="$cflags" \
        LIBTOOL="/bin/bash $tree/libtool --tag=CC" LOBJS="$lobjs" \
        libnetsnmp.la >"$out/build.log" 2>&1; then
    grep -E 'error|Error' "$out/build.log" | head -n 40 >&2
    fail "the library did not build, see $out/build.log"
fi
mkdir -p "$out/lib"
cp "$tree/snmplib/.libs/libnetsnmp.a" "$out/lib/libnetsnmp.a"
echo "netsnmp-build: library ($(basename "$cc")) took $(since "$started") s"
