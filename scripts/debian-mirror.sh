# shellcheck shell=bash
# Sourced by the scripts that need Debian's archive: sets `mirror` and `keyring` to the mirror this
# machine's own release comes from and the keyring apt checks it with, as its apt sources name them
# (deb822 .sources files or the one-line sources.list); Debian's defaults where they name neither.
# Mirrors carry every release, so the same one also serves backports and newer releases.
debian_mirror() {
    local codename entry
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    entry=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk -v RS= -v suite="$codename" '$0 ~ "(^|\n)Suites:([^\n]* )?" suite "( |\n|$)"' |
        sed -n 's/^URIs: *\([^ ]*\).*/mirror=\1/p; s/^Signed-By: *\(.*\)/keyring=\1/p' || true)
    entry+=$'\n'$(sed -n "h; s/^deb \(\[[^]]*\] \)\?\([^ ]*\) $codename .*/mirror=\2/p; \
        g; s/^deb \[.*signed-by=\([^] ]*\).*\] [^ ]* $codename .*/keyring=\1/p" /etc/apt/sources.list 2>/dev/null || true)
    mirror=$(sed -n 's/^mirror=//p' <<<"$entry" | head -n1)
    keyring=$(sed -n 's/^keyring=//p' <<<"$entry" | head -n1)
    mirror=${mirror:-http://deb.debian.org/debian}
    keyring=${keyring:-/usr/share/keyrings/debian-archive-keyring.gpg}
}
