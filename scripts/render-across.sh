#!/usr/bin/env bash
# Renders a batch across several machines with GNU parallel: one kdv-render per file, each
# output into DIR/<IN's name>.<format> as `kdv-render IN... --out-dir DIR --format F` would,
# and every file's JSON line gathered into one JSON Lines file, in the order of the inputs.
#
#   scripts/render-across.sh --out-dir DIR --json FILE [--format F] [--sshlogin LOGIN]...
#                            [--jobs N] [--render PATH] IN... [-- kdv-render options]
#
#   --sshlogin LOGIN  a machine to render on, as GNU parallel takes it (e.g. 4/user@host: four
#                     at once there; ":" is this machine); repeat for more. Inputs are copied
#                     there, outputs copied back and both removed there afterwards. Without it,
#                     everything runs here. Beside other machines, give this one by its ssh name.
#   --jobs N          files at once per machine (default: one per core of each machine)
#   --render PATH     the kdv-render to run, on every machine (default: kdv-render on PATH)
#   --format F        wav, flac, aiff, mp3, ogg or opus (default wav)
#
# Give IN as paths relative to the current directory: GNU parallel copies them to the same
# relative place under a scratch directory on each machine and brings DIR/... back the same way.
# Options after "--" (--preset, --set, --loudness, --bits ...) go to every kdv-render.
# Exit status: 0 when every file rendered, otherwise the number of files that failed (max 100).
set -euo pipefail

out_dir="" json="" format=wav render=kdv-render jobs=""
logins=() inputs=() options=()
while [ $# -gt 0 ]; do
    case $1 in
        --out-dir) out_dir=$2; shift 2 ;;
        --json) json=$2; shift 2 ;;
        --format) format=$2; shift 2 ;;
        --sshlogin) logins+=("$2"); shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --render) render=$2; shift 2 ;;
        --) shift; options=("$@"); break ;;
        -*) echo "render-across: unknown option $1" >&2; exit 2 ;;
        *) inputs+=("$1"); shift ;;
    esac
done
if [ -z "$out_dir" ] || [ -z "$json" ] || [ ${#inputs[@]} -eq 0 ]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
fi
case $format in
    wav | flac | mp3 | ogg | opus) ext=$format ;;
    aiff) ext=aif ;;
    *) echo "render-across: unknown format $format (wav, flac, aiff, mp3, ogg or opus)" >&2; exit 2 ;;
esac

# As a batch does: two inputs that would write the same output are refused before anything runs.
declare -A input_for=()
for input in "${inputs[@]}"; do
    name=$(basename -- "$input")
    name=${name%.*}
    if [ -n "${input_for[$name]+set}" ]; then
        echo "render-across: \"${input_for[$name]}\" and \"$input\" would both be rendered to \"$out_dir/$name.$ext\";" \
             "rename one, or render them into different directories" >&2
        exit 2
    fi
    input_for[$name]=$input
done

mkdir -p "$out_dir"

# One job per file. Its command line is quoted once here, so names with spaces survive ssh.
# {/.} is IN's name without folder and extension, as a batch names its outputs.
command="mkdir -p $(printf '%q' "$out_dir") && $(printf '%q' "$render") {} $(printf '%q' "$out_dir")/{/.}.$ext --json"
for option in "${options[@]}"; do
    command+=" $(printf '%q' "$option")"
done

# --will-cite: GNU parallel's citation notice would otherwise wait for an answer.
# --keep-order: the JSON lines come in the order of the inputs, as from a batch.
parallel_args=(--will-cite --keep-order --halt never)
[ -n "$jobs" ] && parallel_args+=(--jobs "$jobs")
if [ ${#logins[@]} -gt 0 ]; then
    remote=no local=no
    for login in "${logins[@]}"; do
        parallel_args+=(--sshlogin "$login")
        if [ "${login#*/}" = ":" ]; then local=yes; else remote=yes; fi
    done
    # GNU parallel would run this machine's share in the scratch directory without the inputs.
    if [ $remote = yes ] && [ $local = yes ]; then
        echo "render-across: with other machines, give this one by its ssh name (e.g. localhost), not \":\"" >&2
        exit 2
    fi
    # Files travel only to and from other machines; ":" (this one) works in place.
    if [ $remote = yes ]; then
        parallel_args+=(--workdir ... --transferfile {} --return "$out_dir/{/.}.$ext" --cleanup)
    fi
fi

status=0
parallel "${parallel_args[@]}" "$command" ::: "${inputs[@]}" > "$json" || status=$?
exit "$status"
