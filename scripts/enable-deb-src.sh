#!/usr/bin/env bash
# Make Debian source packages reachable for `apt-get source`.
# The deb-src entries are derived from the machine's own Debian apt sources
# (deb822 .sources files and one-line .list files), so whatever mirror the
# machine already uses is used for sources too.  Nothing is written when a
# matching deb-src entry already exists.
set -euo pipefail

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

out=/etc/apt/sources.list.d/brenvik-deb-src.sources
if [ -f "$out" ]; then exit 0; fi

have_src() {
    grep -rqsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null && return 0
    grep -rqsE '^Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources 2>/dev/null && return 0
    return 1
}
if have_src; then exit 0; fi

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

# deb822 stanzas: keep every Debian stanza, change its Types to deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
        function flush() { if (st != "" && debian) printf "%s\n", st; st = ""; debian = 0 }
        /^[[:space:]]*$/ { flush(); next }
        /^[[:space:]]*#/ { next }
        /^Types:/ { st = st "Types: deb-src\n"; next }
        /^Signed-By:/ { if ($0 ~ /debian-archive-keyring/) debian = 1 }
        /^URIs:/ { if ($0 ~ /debian/) debian = 1 }
        { st = st $0 "\n" }
        END { flush() }
    ' "$f" >>"$tmp"
done

# One-line sources: "deb [opts] URI suite comps" -> deb822 deb-src stanzas.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '
        $1 == "deb" {
            i = 2; opts = ""
            if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
            uri = $i; suite = $(i + 1); comps = ""
            for (j = i + 2; j <= NF; j++) comps = comps " " $j
            if (uri !~ /debian/) next
            printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\n", uri, suite, comps
            if (match(opts, /signed-by=[^] ]+/)) printf "Signed-By: %s\n", substr(opts, RSTART + 10, RLENGTH - 10)
            printf "\n"
        }
    ' "$f" >>"$tmp"
done

if ! grep -q '^Types: deb-src' "$tmp"; then
    echo "enable-deb-src: found no Debian apt source to derive deb-src entries from" >&2
    exit 1
fi
as_root install -m 0644 "$tmp" "$out"
as_root apt-get update -qq
