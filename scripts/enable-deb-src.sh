#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Make the Debian source packages of this machine's own Debian release
# reachable for `apt-get source`.
#
# The deb-src entries are derived from the apt entries that apt itself
# reports as the Debian archive for this machine's release: their Release
# file says "Origin: Debian" and their codename is the machine's
# (bookworm, bookworm-updates, bookworm-security, ...).  Other
# repositories are left alone, whatever their address.  Entries that have
# a deb-src counterpart already are skipped; the new ones go to one file,
# /etc/apt/sources.list.d/brenvik-deb-src.sources, then apt-get update.
# Called by scripts/fetch-netsnmp.sh, only when the source package is not
# reachable yet.
set -euo pipefail

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
fail() { echo "enable-deb-src: $*" >&2; exit 1; }

out=/etc/apt/sources.list.d/brenvik-deb-src.sources
codename=$( . /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "no VERSION_CODENAME in /etc/os-release: not a Debian release"

targets() {
    apt-get indextargets --format \
        '$(TARGET_OF)|$(ORIGIN)|$(CODENAME)|$(SOURCESENTRY)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' |
        awk -F'|' -v c="$codename" '$2 == "Debian" && ($3 == c || index($3, c "-") == 1)' | sort -u
}
list=$(targets)
if [ -z "$list" ]; then
    as_root apt-get update -qq
    list=$(targets)
fi
[ -n "$list" ] || fail "apt knows no Debian archive entry for $codename"

# The Signed-By of an entry: "FILE:N" is the N-th stanza of a deb822
# file or the N-th line of a one-line list.
signed_by() {
    local file=${1%:*} n=${1##*:}
    case "$file" in
    *.sources)
        awk -v n="$n" '
            /^[[:space:]]*#/ { next }
            /^[[:space:]]*$/ { if (seen) { stanza++; seen = 0 } next }
            { if (!seen) { seen = 1; if (stanza == 0) stanza = 1 } }
            stanza == n && tolower($0) ~ /^signed-by:/ { keep = 1; print; next }
            stanza == n && keep && /^[[:space:]]/ { print; next }
            { keep = 0 }
        ' "$file"
        ;;
    *)
        sed -n "${n}p" "$file" | sed -n 's/.*\[[^]]*signed-by=\([^] ]*\).*/Signed-By: \1/p'
        ;;
    esac
}

have_src=$(printf '%s\n' "$list" | awk -F'|' '$1 == "deb-src" { print $5 "|" $6 }' | sort -u)
stanzas=$(printf '%s\n' "$list" | awk -F'|' '$1 == "deb" { print $4 "|" $5 "|" $6 "|" $7 }' |
    awk -F'|' '{ k = $1 "|" $2 "|" $3; if (!(k in c)) { order[n++] = k; c[k] = $4 } else if (index(" " c[k] " ", " " $4 " ") == 0) c[k] = c[k] " " $4 }
               END { for (i = 0; i < n; i++) print order[i] "|" c[order[i]] }')

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
while IFS='|' read -r entry uri suite comps; do
    [ -n "$entry" ] || continue
    if printf '%s\n' "$have_src" | grep -qxF "$uri|$suite"; then continue; fi
    {
        echo "Types: deb-src"
        echo "URIs: $uri"
        echo "Suites: $suite"
        echo "Components: $comps"
        signed_by "$entry"
        echo
    } >>"$tmp"
done <<<"$stanzas"

[ -s "$tmp" ] || exit 0
echo "Enabling Debian source entries for $codename in $out"
if [ -f "$out" ]; then cat "$out" >>"$tmp"; fi
as_root install -m 0644 "$tmp" "$out"
as_root apt-get update -qq
