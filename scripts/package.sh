#!/usr/bin/env bash
# Builds the Debian package with CPack from the normal build (build/, which scripts/build.sh
# configures with Debian's own compiler and linker flags, hardening included), then checks
# it: the files it holds are exactly those the install rules put in an install tree, the
# program in it runs, every executable in it carries Debian's hardening, its description's
# lines fit, and lintian finds no error (its other findings are printed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
rm -f build/dialogy_*.deb
(cd build && cpack -G DEB)
debs=(build/dialogy_*.deb)
deb=${debs[0]}
echo "Package: $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package's files against an install tree made from the same build.
DESTDIR="$work/tree" cmake --install build >/dev/null
dpkg -x "$deb" "$work/deb"
listing() { (cd "$1" && find . -mindepth 1 \( -type f -printf '%p file %m\n' \) -o \( -type l -printf '%p link %l\n' \) | sort); }
if ! diff <(listing "$work/tree") <(listing "$work/deb"); then
    echo "package.sh: the package does not hold what the install tree holds" >&2
    exit 1
fi
# dpkg-deb -c lists the same files, owned by root.
if dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }'; then :; else
    echo "package.sh: files not owned by root in the package" >&2
    exit 1
fi
for path in usr/bin/dialogy usr/lib/dialogy/dialogy usr/libexec/dialogy/dialogy-picture usr/lib/dialogy/uvod.txt \
    usr/share/applications/cz.dialogy.dialogy.desktop usr/share/metainfo/cz.dialogy.dialogy.metainfo.xml \
    usr/share/icons/hicolor/256x256/apps/cz.dialogy.dialogy.png usr/share/man/man1/dialogy.1.gz \
    usr/share/doc/dialogy/copyright usr/share/doc/dialogy/changelog.gz; do
    if [[ ! -e "$work/deb/$path" ]]; then
        echo "package.sh: $path is missing from the package" >&2
        exit 1
    fi
done
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/deb/usr/bin/dialogy" --version)
if [[ "$version" != "Dialogy $(dpkg-deb -f "$deb" Version)" ]]; then
    echo "package.sh: the packaged program says '$version'" >&2
    exit 1
fi
echo "Contents match the install tree; the packaged program says '$version'."
dpkg-deb -f "$deb" Package Version Section Depends Recommends
# The desktop's own file chooser comes with Qt: the package depends on libqt6gui6, which
# recommends the GTK platform theme (data/debian/Package.cmake says why that is enough).
if ! dpkg-deb -f "$deb" Depends | grep -Eq '(^|, )libqt6gui6( |,|$)'; then
    echo "package.sh: the package does not depend on libqt6gui6" >&2
    exit 1
fi

# Every ELF executable the package installs is built as PIE, with the stack protector,
# fortified libc calls, read-only relocations and immediate binding. A program that calls
# no libc function Fortify could protect has nothing for it to do: hardening-check says
# "unknown" then, which passes. (Control-flow protection is not among Debian 12's flags.)
elves=()
while IFS= read -r -d '' file; do
    if [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]]; then
        elves+=("$file")
    fi
done < <(find "$work/deb" -type f -perm /111 -print0 | sort -z)
if ((${#elves[@]} == 0)); then
    echo "package.sh: no executable found in the package" >&2
    exit 1
fi
for elf in "${elves[@]}"; do
    report=$(hardening-check --nocfprotection "$elf" || true)
    echo "${report//$work\/deb/}"
    for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
        "Read-only relocations" "Immediate binding"; do
        verdict=$(sed -n "s/^ *$feature: //p" <<<"$report")
        if [[ $verdict != yes* && ! ($feature == Fortify* && $verdict == "unknown, no protectable libc functions used") ]]; then
            echo "package.sh: ${elf#"$work/deb"}: $feature: ${verdict:-not reported}" >&2
            exit 1
        fi
    done
done

# Lintian's limit for the lines of the extended description.
if dpkg-deb -f "$deb" Description | awk 'length > 80 { print "  " length ": " $0; long = 1 } END { exit !long }'; then
    echo "package.sh: description lines longer than 80 characters" >&2
    exit 1
fi

if command -v lintian >/dev/null; then
    echo "lintian:"
    lintian --fail-on error --display-info "$deb"
    echo "lintian: no errors"
else
    echo "lintian is not installed: skipped (scripts/install-deps.sh installs it)"
fi
