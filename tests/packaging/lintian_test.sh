#!/usr/bin/env bash
# Builds the Debian package from this build tree and runs lintian on it: any error (E:) or
# warning (W:) fails; what the package overrides is justified in packaging/lintian-overrides.
# Usage: lintian_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
release=$2
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

if ! command -v lintian >/dev/null 2>&1; then
    echo "SKIP: lintian is not installed (scripts/setup.sh installs it)"
    exit 77
fi

work=$(mktemp -d "$build/lintian-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
debs=("$work"/out/sondrel_"$release"-*_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package built" >&2; exit 1; }

# Every tag shown, so the log says what lintian thought; only errors and warnings fail.
report=$(lintian --no-cfg --display-info --show-overrides --tag-display-limit 0 "${debs[0]}" 2>&1) ||
    true
echo "$report"
if grep -E '^[EW]: ' <<<"$report" >/dev/null; then
    echo "FAIL: lintian reports errors or warnings" >&2
    exit 1
fi
echo "lintian: no error and no warning"
