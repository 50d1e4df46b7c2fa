#!/usr/bin/env bash
# Builds the Debian package from this build tree, installs it into a throwaway root,
# validates what it installed, checks that only the helper got a capability, and purges it.
# Usage: deb_package_test.sh BUILD_DIR POSTINST VERSION MODULE_RELDIR
# (MODULE_RELDIR: the modules' folder relative to the programs', as the programs look it up)
set -euo pipefail
build=$1
postinst=$2
release=$3
module_reldir=$4
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

if [ "$(id -u)" -ne 0 ]; then
    if [ "${CI:-}" = true ]; then
        echo "FAIL: installing a package into a root needs root" >&2
        exit 1
    fi
    echo "SKIP: installing a package into a root needs root"
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d "$build/deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
debs=("$work"/out/sondrel_"$release"-*_*.deb)
[ -f "${debs[0]}" ] || fail "no package built"
deb=${debs[0]}
dpkg-deb --field "$deb" Depends | grep -q libcap2-bin || fail "Depends lacks libcap2-bin"
# libcurl is loaded on the first RDAP lookup: a dependency of the package, not of the programs.
dpkg-deb --field "$deb" Depends | grep -q libcurl4 || fail "Depends lacks libcurl4"

# An empty dpkg database; maintainer scripts run outside a chroot with DPKG_ROOT set, and
# the libraries the package depends on are the host's, not the throwaway root's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkgr=(dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null)
"${dpkgr[@]}" -i "$deb" >/dev/null

for f in usr/bin/sondrel usr/bin/sondrel-icmp-helper \
    usr/share/applications/org.example.Sondrel.desktop \
    usr/share/metainfo/org.example.Sondrel.metainfo.xml \
    usr/share/icons/hicolor/32x32/apps/sondrel.png \
    usr/share/icons/hicolor/48x48/apps/sondrel.png \
    usr/share/icons/hicolor/scalable/apps/sondrel.svg \
    usr/share/man/man1/sondrel.1.gz usr/share/man/man1/sondrel-icmp-helper.1.gz \
    usr/share/doc/sondrel/copyright usr/share/doc/sondrel/changelog.Debian.gz \
    usr/lib/systemd/user/sondrel-monitor.service; do
    [ -f "$root/$f" ] || fail "not installed: /$f"
done

desktop-file-validate "$root/usr/share/applications/org.example.Sondrel.desktop" ||
    fail "desktop entry does not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.Sondrel.metainfo.xml" \
    >/dev/null || fail "metainfo does not validate"
zcat "$root/usr/share/man/man1/sondrel.1.gz" | grep -q "^\.TH SONDREL 1 .*\"Sondrel $release\"" ||
    fail "man page"
grep -q "<release version=\"$release\"" \
    "$root/usr/share/metainfo/org.example.Sondrel.metainfo.xml" || fail "metainfo release"
grep -q '^ExecStart=sondrel-cli monitor ' "$root/usr/lib/systemd/user/sondrel-monitor.service" ||
    fail "the monitor's user unit does not run sondrel-cli monitor"
for program in sondrel sondrel-cli; do
    [ -f "$root/usr/bin/$program" ] || fail "not installed: /usr/bin/$program"
    if readelf -d "$root/usr/bin/$program" | grep NEEDED | grep -q libcurl; then
        fail "$program needs libcurl to start"
    fi
done
version=$("$root/usr/bin/sondrel" --version)
[ "$version" = "Sondrel $release" ] || fail "--version printed '$version'"

# The sound module sits where the installed program looks for it, and only it needs Qt
# Multimedia.
module=$root/usr/bin/$module_reldir/sondrel-sound.so
[ -f "$module" ] || fail "the sound module is not at /usr/bin/$module_reldir/sondrel-sound.so"
readelf -d "$module" | grep NEEDED | grep -q libQt6Multimedia || fail "sound module without Qt Multimedia"
if readelf -d "$root/usr/bin/sondrel" | grep NEEDED | grep -q libQt6Multimedia; then
    fail "sondrel needs Qt Multimedia to start"
fi

# The capability: on the helper, nowhere else.
caps=$(getcap -r "$root" 2>/dev/null)
expected="$root/usr/bin/sondrel-icmp-helper cap_net_raw=p"
[ "$caps" = "$expected" ] || fail "capabilities: '$caps', expected '$expected'"

# Where setcap cannot run, the install step still succeeds and says what to run.
message=$(env PATH=/nonexistent DPKG_ROOT="$root" /bin/sh "$postinst" configure 2>&1) ||
    fail "postinst failed without setcap"
grep -q 'setcap cap_net_raw+p /usr/bin/sondrel-icmp-helper' <<<"$message" ||
    fail "postinst without setcap said: $message"

# Purge leaves nothing but the empty database.
"${dpkgr[@]}" -P sondrel >/dev/null
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" \
    -not -path "$root/var/lib/dpkg" -not -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "left after purge: $left"
if ls "$root/var/lib/dpkg/info/" | grep -q '^sondrel\.'; then
    fail "package files of sondrel left in the database"
fi
echo "package installed, validated and purged"
