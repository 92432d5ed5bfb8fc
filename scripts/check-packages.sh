#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the two Debian packages (brenvik-poll and brenvik) in build/package
# and checks them: lintian without errors or warnings, desktop-file-validate
# and appstreamcli validate on the dialog's files, the command line's package
# free of Qt, both naming the Net-SNMP source package they link statically;
# then, as root, installs both with apt, runs man --warnings on
# the installed manual pages and the installed programs' --version, purges
# both, and checks that nothing of them is left.
#
# Usage: scripts/check-packages.sh            (CI runs it as root, after the tests)
# Without root the install and purge are left out, with a note.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
export BRENVIK_NETSNMP_CACHE=${BRENVIK_NETSNMP_CACHE:-$PWD/build/netsnmp-cache}
build=build/package
out=$build/debs

fail() { echo "check-packages: $*" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_TESTS=OFF -DBRENVIK_UI=ON >/dev/null
cmake --build "$build" -j2
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
poll_deb=$(ls "$out"/brenvik-poll_*.deb)
dialog_deb=$(ls "$out"/brenvik_*.deb)
echo "Packages: $poll_deb $dialog_deb"

# The command line must not pull the Qt stack onto a server.
if dpkg-deb -f "$poll_deb" Depends | grep -qi qt; then
    fail "brenvik-poll depends on Qt: $(dpkg-deb -f "$poll_deb" Depends)"
fi
# Both link the library built from this version of Debian's net-snmp.
netsnmp="net-snmp (= $(head -n 1 snmpext/netsnmp-debian-version))"
for deb in "$poll_deb" "$dialog_deb"; do
    for field in Built-Using Static-Built-Using; do
        [ "$(dpkg-deb -f "$deb" "$field")" = "$netsnmp" ] ||
            fail "$deb: $field is '$(dpkg-deb -f "$deb" "$field")', not '$netsnmp'"
    done
done

# lintian refuses to run as root without this; it only reads the packages.
lintian --allow-root --fail-on error,warning --display-level '>=warning' "$poll_deb" "$dialog_deb"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$dialog_deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/brenvik.desktop"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

if [ "$(id -u)" != 0 ]; then
    echo "check-packages: not root, so the install and purge with apt are left out" >&2
    exit 0
fi
for p in brenvik-poll brenvik; do
    if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -q installed; then
        fail "$p is installed already; remove it first, this check purges what it installs"
    fi
done

# apt waits while another apt or dpkg holds its lock.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="${BRENVIK_APT_LOCK_WAIT:-600}" "$@"; }
apt_get install -y -qq --no-install-recommends "./$poll_deb" "./$dialog_deb"
files=$(dpkg -L brenvik-poll brenvik | sort -u)
for page in brenvik-poll brenvik; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
done
brenvik-poll --version
[ -f /usr/share/bash-completion/completions/brenvik-poll ] || fail "no bash completion installed"
bash -c 'source /usr/share/bash-completion/bash_completion 2>/dev/null || true
         source /usr/share/bash-completion/completions/brenvik-poll && complete -p brenvik-poll' >/dev/null ||
    fail "the bash completion does not load"

apt_get purge -y -qq brenvik-poll brenvik
left=""
while read -r f; do
    case "$f" in /. | /usr | /usr/* ) ;; *) continue ;; esac
    # Directories other packages share stay; files must go.
    if [ -e "$f" ] && [ ! -d "$f" ]; then left+=" $f"; fi
done <<<"$files"
[ -z "$left" ] || fail "left after purge:$left"
for p in brenvik-poll brenvik; do
    if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -q installed; then fail "$p still installed"; fi
done
echo "check-packages: both packages built, checked, installed and purged cleanly"
