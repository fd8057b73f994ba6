#!/usr/bin/env bash
# The Debian package as a user gets it: built from this build tree, checked by
# lintian, unpacked into a temporary root. Its programs run from there, and
# the window keeps its settings in the user's XDG folder, never in the tree.
#   package_test.sh BUILD_DIR VERSION NETNS_WRAPPER
set -euo pipefail

build=$1
version=$2
netns=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== cpack"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/out/zconfig_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libcap2-bin libqt6widgets6 libqt6network6 libjpeg62-turbo; do
    [[ $depends == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Description | sed -n 2p)" ] || fail "no long description"

echo "== lintian"
# Errors fail the package; the warnings kept are listed in the README.
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' |
    tee "$work/lintian.log" || true
if grep -q '^E:' "$work/lintian.log"; then
    fail "lintian reports errors"
fi

echo "== contents"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root
for f in usr/bin/zconfig usr/bin/zconfig-cli usr/bin/zconfig-modsim \
    usr/share/applications/zconfig.desktop \
    usr/share/icons/hicolor/scalable/apps/zconfig.svg \
    usr/share/icons/hicolor/48x48/apps/zconfig.png \
    usr/share/icons/hicolor/256x256/apps/zconfig.png \
    usr/share/metainfo/org.example.zconfig.metainfo.xml \
    usr/share/man/man1/zconfig.1.gz usr/share/man/man1/zconfig-cli.1.gz usr/share/man/man1/zconfig-modsim.1.gz \
    usr/share/bash-completion/completions/zconfig-cli \
    usr/share/zconfig/About.jpg \
    usr/share/doc/zconfig/copyright usr/share/doc/zconfig/changelog.gz; do
    [ -f "$root/$f" ] || fail "missing $f"
done
# The postinst grants the one capability to the two programs that bind the upgrade's ports.
grep -q 'setcap cap_net_bind_service=+ep "$program"' "$work/control/postinst" || fail "postinst grants nothing"
grep -q 'for program in /usr/bin/zconfig /usr/bin/zconfig-cli; do' "$work/control/postinst" || fail "postinst programs"
for script in prerm postrm; do
    [ ! -e "$work/control/$script" ] || fail "a $script removes things"
done

echo "== one version everywhere"
for p in zconfig zconfig-cli zconfig-modsim; do
    out=$("$root/usr/bin/$p" --version)
    [ "$out" = "$p $version" ] || fail "$p --version printed '$out'"
done
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.zconfig.metainfo.xml" ||
    fail "metainfo release"
for page in zconfig zconfig-cli zconfig-modsim; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH .*\"zconfig $version\"" || fail "$page(1) version"
done
zcat "$root/usr/share/doc/zconfig/changelog.gz" | head -n 1 | grep -q "^zconfig ($version)" || fail "changelog version"

echo "== the unpacked window keeps its settings in the XDG folder"
mkdir -p "$work/home" "$work/xdg"
before=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
status=0
# A logout's SIGTERM closes the window as its close box does, which saves Cfg.ini.
"$netns" sh -c '[ "${ZC_PRIVATE_NETNS:-}" = 1 ] || exit 77
    started=$1
    shift
    "$@" & pid=$!
    for _ in $(seq 100); do
        [ -s "$started" ] && break
        sleep 0.1
    done
    sleep 0.5
    kill -TERM "$pid"
    wait "$pid"' sh "$work/xdg/zconfig/Lang.txt" \
    env -u ZCONFIG_CONFIG_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/xdg" \
    QT_QPA_PLATFORM=offscreen \
    timeout 60 "$root/usr/bin/zconfig" >"$work/gui.log" 2>&1 || status=$?
cat "$work/gui.log"
if [ "$status" = 77 ]; then
    echo "skipped the window: no private network namespace here"
    exit 77
fi
[ "$status" = 0 ] || fail "the window exited with $status"
for f in Cfg.ini Lang.txt; do
    [ -s "$work/xdg/zconfig/$f" ] || fail "no $f in the XDG folder"
done
grep -q '^Language=' "$work/xdg/zconfig/Cfg.ini" || fail "Cfg.ini holds no settings"
after=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the unpacked tree changed: $(diff <(echo "$before") <(echo "$after"))"
[ -z "$(find "$work/home" -name Cfg.ini -o -name Lang.txt)" ] || fail "settings outside the XDG folder"
! grep -q 'cannot be written' "$work/gui.log" || fail "the window reported an unwritable place"

echo "package test passed"
