#!/usr/bin/env bash
# What a user installs: kdv-render --version, the files `cmake --install` puts under a prefix,
# the manual page as man renders it, bash completion, the plug-in's libraries and the Debian
# package as lintian judges it.
#   install-tests.sh CASE SOURCE_DIR BUILD_DIR
set -euo pipefail
case_name=$1 source_dir=$2 build_dir=$3
kdv="$build_dir/tools/render/kdv-render"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

case $case_name in
version)
    out=$("$kdv" --version) || fail "--version exited with $?"
    printf '%s\n' "$out"
    version=$(sed -n 's/^project(KDVCompressor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
    [ "$(printf '%s\n' "$out" | head -n 1)" = "kdv-render $version" ] || fail "first line is not 'kdv-render $version'"
    commit=$(git -C "$source_dir" rev-parse --short=12 HEAD 2>/dev/null || true)
    if [ -n "$commit" ]; then
        printf '%s\n' "$out" | grep -q "^commit $commit" || fail "the commit $commit is not named"
    fi
    printf '%s\n' "$out" | grep -q "^KDV Compressor $version, built on JUCE 7\.[0-9]*\.[0-9]*$" || fail "no plug-in and JUCE line"
    # Each library's own word, as it reports itself at run time.
    sndfile=$(pkg-config --modversion sndfile) flac=$(pkg-config --modversion flac)
    printf '%s\n' "$out" | grep -qx "libsndfile: libsndfile-$sndfile" || fail "libsndfile $sndfile not reported"
    printf '%s\n' "$out" | grep -qx "libFLAC: $flac" || fail "libFLAC $flac not reported"
    printf '%s\n' "$out" | grep -q "^LAME (MP3, through libsndfile): [0-9]" || fail "no LAME version"
    avformat=$(pkg-config --modversion libavformat)
    printf '%s\n' "$out" | grep -qx "libavformat (M4A, video files): $avformat" || fail "libavformat $avformat not reported"
    "$kdv" --version=1 >/dev/null 2>&1 && fail "--version=1 was taken"
    ;;
install-tree)
    DESTDIR="$scratch/root" cmake --install "$build_dir" --prefix /opt/kdv >/dev/null
    (cd "$scratch/root" && find . -type f -o -type l | sort) > "$scratch/got"
    cat > "$scratch/expected" <<'LIST'
./opt/kdv/bin/kdv-render
./opt/kdv/lib/vst3/KDV Compressor.vst3/Contents/x86_64-linux/KDV Compressor.so
./opt/kdv/share/bash-completion/completions/kdv-render
./opt/kdv/share/doc/kdv-compressor/changelog.gz
./opt/kdv/share/doc/kdv-compressor/copyright
./opt/kdv/share/man/man1/kdv-render.1.gz
LIST
    diff -u "$scratch/expected" "$scratch/got" || fail "cmake --install put other files"
    "$scratch/root/opt/kdv/bin/kdv-render" --version >/dev/null || fail "the installed kdv-render does not run"
    ;;
man-page)
    page="$build_dir/tools/render/kdv-render.1"
    MANWIDTH=80 man --warnings -l "$page" > "$scratch/page" 2> "$scratch/warnings" || fail "man failed"
    [ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings" >&2; fail "man warned"; }
    # Every option --help lists is in the page, and the sections --help has no room for.
    for option in $("$kdv" --help | grep -oE '^  --[a-z-]+'); do
        grep -q -- "$option" "$scratch/page" || fail "$option is not in the manual page"
    done
    for section in EXAMPLES "EXIT STATUS\|Exit status" FILES FORMATS; do
        grep -q "$section" "$scratch/page" || fail "no $section in the manual page"
    done
    ;;
completion)
    PATH="$(dirname "$kdv"):$PATH" bash --norc --noprofile -c '
        set -u
        source "$1"
        complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                           COMPREPLY=(); _kdv_render kdv-render "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
                           printf "%s\n" "${COMPREPLY[@]}"; }
        got=$(complete_words kdv-render --pre)
        [ "$got" = "--preset" ] || { echo "--pre completed to: $got"; exit 1; }
        got=$(complete_words kdv-render --preset "\"Vocal: up")
        [ "$got" = "\"Vocal: upfront\"" ] || { echo "a preset completed to: $got"; exit 1; }
        got=$(complete_words kdv-render --preset "")
        [ "$(printf "%s\n" "$got" | wc -l)" -eq "$(kdv-render --list-presets | grep -c "^  ")" ] || { echo "not every preset offered"; exit 1; }
        got=$(complete_words kdv-render --set cp_th)
        [ "$got" = "cp_threshold=" ] || { echo "--set cp_th completed to: $got"; exit 1; }
        got=$(complete_words kdv-render --format o)
        [ "$got" = "$(printf "ogg\nopus")" ] || { echo "--format o completed to: $got"; exit 1; }
        got=$(complete_words kdv-render --format mp3,f)
        [ "$got" = "mp3,flac" ] || { echo "--format mp3,f completed to: $got"; exit 1; }
        got=$(complete_words kdv-render --skip)
        [ "$got" = "--skip-existing" ] || { echo "--skip completed to: $got"; exit 1; }
    ' bash "$source_dir/tools/render/completion/kdv-render" || fail "completion"
    ;;
plugin-libraries)
    # The plug-in reads no files: nothing of a file codec may be needed to load it.
    module="$build_dir/source/KDVCompressor_artefacts/Release/VST3/KDV Compressor.vst3/Contents/x86_64-linux/KDV Compressor.so"
    readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' > "$scratch/needed"
    cat "$scratch/needed"
    if grep -E 'FLAC|ogg|vorbis|opus|sndfile|mp3lame|mpg123' "$scratch/needed"; then
        fail "the plug-in needs a file codec library"
    fi
    ;;
package)
    "$source_dir/scripts/package.sh" "$scratch/package" > /dev/null
    deb=$(ls "$scratch"/package/kdv-compressor_*.deb)
    dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; print }' | sed 's/^ *//' | sort > "$scratch/contents"
    cat "$scratch/contents"
    for f in ./usr/bin/kdv-render ./usr/share/man/man1/kdv-render.1.gz \
             ./usr/share/bash-completion/completions/kdv-render \
             "./usr/lib/vst3/KDV Compressor.vst3/Contents/x86_64-linux/KDV Compressor.so" \
             ./usr/share/doc/kdv-compressor/copyright ./usr/share/doc/kdv-compressor/changelog.gz; do
        grep -qxF "$f" "$scratch/contents" || fail "$f is not in the package"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for lib in libsndfile1 libflac12 libc6 libavformat59 libavcodec59; do
        printf '%s' "$depends" | grep -q "$lib" || fail "Depends lacks $lib"
    done
    lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
