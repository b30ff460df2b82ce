#!/usr/bin/env bash
# Renders a batch across several machines with GNU parallel: one kdv-render per file, each
# output into DIR/<IN's name>.<format> as `kdv-render IN... --out-dir DIR --format F` would,
# and every file's JSON line gathered into one JSON Lines file, in the order of the inputs.
#
#   scripts/render-across.sh --out-dir DIR --json FILE [--format F] [--sshlogin LOGIN]...
#                            [--jobs N] [--render PATH] [--overwrite] IN... [-- kdv-render options]
#
#   --sshlogin LOGIN  a machine to render on, as GNU parallel takes it (e.g. 4/user@host: four
#                     at once there); repeat for more. Without it, everything runs here.
#                     This machine is ":" (works in place) or its ssh name, e.g. localhost
#                     (reached through ssh like any other); both may stand beside other machines.
#   --jobs N          files at once per machine (default: one per core of each machine)
#   --render PATH     the kdv-render to run, on every machine (default: kdv-render on PATH); a
#                     relative PATH is taken from the current directory, the same on every machine
#   --format F        wav, flac, aiff, mp3, ogg or opus (default wav)
#   --overwrite, -y   replace outputs (and the JSON file) that already exist; also taken after "--"
#
# IN may be any path: each is linked (or copied) under a generated name into a scratch folder in
# DIR, and only that copy travels to other machines and is removed there afterwards. Options
# after "--" (--preset, --set, --loudness, --bits ...) go to every kdv-render.
# Before anything runs: two inputs that would write the same output, outputs or the JSON file
# that exist (without --overwrite), and machines that cannot be reached by ssh or have no
# kdv-render at PATH are refused. Each output comes back into the scratch folder, is checked
# against the length the machine wrote, and is then moved into DIR, never over an existing
# file unless --overwrite. A JSON line says "error" for a file that failed or did not come back.
# The machines' messages are shown at the end, naming your files.
#
# Exit status: 0 when every file rendered and arrived; 1 when any failed; 2 when refused before
# anything ran; 3 with kdv-render's --fail-on-clip when none failed but one clipped; 130 when
# interrupted. Ctrl-C stops every kdv-render, moves the files that had arrived whole into DIR,
# writes their JSON lines and removes the scratch folder; no partial file is left in DIR. On the
# other machines, GNU parallel leaves the folder of each stopped job, ~/.parallel/tmp/<this
# host>-<pid>-<n> (a copy of its input); the script then removes them by ssh, and names the
# machine if it cannot, so that they stay.
set -euo pipefail

# A word for a POSIX shell, in single quotes: names never change what a command does.
shell_word() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
fail() { echo "render-across: $1" >&2; exit 2; }
trap 'exit 130' INT TERM HUP # until GNU parallel runs

out_dir="" json="" format=wav render=kdv-render jobs="" overwrite=no
logins=() inputs=() options=()
while [ $# -gt 0 ]; do
    case $1 in
        --out-dir | --json | --format | --sshlogin | --jobs | --render)
            [ $# -ge 2 ] || fail "$1 needs a value" ;;&
        --out-dir) out_dir=$2; shift 2 ;;
        --json) json=$2; shift 2 ;;
        --format) format=$2; shift 2 ;;
        --sshlogin) logins+=("$2"); shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --render) render=$2; shift 2 ;;
        --overwrite | -y) overwrite=yes; shift ;;
        --) shift; options=("$@"); break ;;
        -*) fail "unknown option $1" ;;
        *) inputs+=("$1"); shift ;;
    esac
done
if [ -z "$out_dir" ] || [ -z "$json" ] || [ ${#inputs[@]} -eq 0 ]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
fi
for option in "${options[@]}"; do
    case $option in --overwrite | -y) overwrite=yes ;; esac
done
case $format in
    wav | flac | mp3 | ogg | opus) ext=$format ;;
    aiff) ext=aif ;;
    *) fail "unknown format $format (wav, flac, aiff, mp3, ogg or opus)" ;;
esac
case $render in
    /*) ;;
    */*) render=$PWD/$render ;; # jobs run in other folders
esac

# Where each input's output goes. As a batch does: two inputs that would write the same
# output are refused before anything runs, and so are outputs that exist, without --overwrite.
outputs=()
declare -A input_for=()
for input in "${inputs[@]}"; do
    name=$(basename -- "$input")
    name=${name%.*}
    if [ -n "${input_for[$name]+set}" ]; then
        fail "\"${input_for[$name]}\" and \"$input\" would both be rendered to \"$out_dir/$name.$ext\"; rename one, or render them into different directories"
    fi
    input_for[$name]=$input
    outputs+=("$out_dir/$name.$ext")
done
if [ $overwrite = no ]; then
    existing=()
    for output in "${outputs[@]}" "$json"; do
        if [ -e "$output" ] || [ -L "$output" ]; then existing+=("$output"); fi
    done
    case ${#existing[@]} in
        0) ;;
        1) fail "\"${existing[0]}\" already exists; add --overwrite (or -y) to replace it" ;;
        2) fail "\"${existing[0]}\" and 1 other output already exist; add --overwrite (or -y) to replace them" ;;
        *) fail "\"${existing[0]}\" and $((${#existing[@]} - 1)) other outputs already exist; add --overwrite (or -y) to replace them" ;;
    esac
fi

# Every machine must answer by ssh and hold kdv-render at --render's path, before anything runs.
case $render in
    */*) render_found="test -f $(shell_word "$render") && test -x $(shell_word "$render")" ;;
    *) render_found="command -v $(shell_word "$render") >/dev/null 2>&1" ;;
esac
remote=no
for login in "${logins[@]}"; do
    [ "${login#*/}" = : ] || remote=yes
    answer=$(parallel --will-cite --nonall --sshlogin "$login" "if $render_found; then echo found; else echo missing; fi" 2>&1) || true
    case $answer in
        *found) ;;
        *missing) fail "no kdv-render at \"$render\" on \"$login\" (give its path there with --render)" ;;
        *) fail "cannot reach \"$login\" by ssh: $(printf '%s' "$answer" | tail -n 1)" ;;
    esac
done
if [ ${#logins[@]} -eq 0 ]; then
    case $render in
        */*) [ -f "$render" ] && [ -x "$render" ] ;;
        *) command -v -- "$render" > /dev/null ;;
    esac || fail "no kdv-render at \"$render\" on this machine (give its path with --render)"
fi

# The scratch folder, in DIR so that arrived files move into DIR by a link on one file system.
mkdir -p -- "$out_dir"
scratch=$(mktemp -d -- "$out_dir/.render-across.XXXXXX")
scratch=$(cd -- "$scratch" && pwd -P)
trap 'rm -rf -- "$scratch"' EXIT

# Each input under a generated name: in/N.EXT (N its place, EXT kept when plain letters and
# digits, as kdv-render may need it). A hard link where possible, else a copy; for an input that
# is no readable file, a link to where it is, so kdv-render reports the system's own reason.
mkdir "$scratch/in" "$scratch/ret"
staged=()
for i in "${!inputs[@]}"; do
    input=${inputs[$i]}
    n=$((i + 1))
    suffix=${input##*/}
    suffix=${suffix##*.}
    if [ "$suffix" = "${input##*/}" ] || ! [[ $suffix =~ ^[A-Za-z0-9]{1,8}$ ]]; then suffix=""; else suffix=.$suffix; fi
    staged+=("$n$suffix")
    if [ -f "$input" ] && [ -r "$input" ]; then
        ln -L -- "$input" "$scratch/in/$n$suffix" 2>/dev/null || cp -- "$input" "$scratch/in/$n$suffix"
    else
        case $input in /*) target=$input ;; *) target=$PWD/$input ;; esac
        ln -s -- "$target" "$scratch/in/$n$suffix"
    fi
done

# One job per file, N.EXT its argument ({.} is N): it renders into ret/N/ and ends with a line
# "render-across-end STATUS BYTES" (BYTES "-" when no output was written; STATUS "unsent" when
# the input did not arrive). With other machines, jobs on ":" start in a folder of GNU
# parallel's and go back to the scratch folder.
render_command="$(shell_word "$render") in/{} ret/{.}/{.}.$ext --json"
for option in "${options[@]}"; do
    render_command+=" $(shell_word "$option")"
done
command="mkdir -p ret/{.} && if [ -e in/{} ] || [ -L in/{} ]; then $render_command;"
command+=" echo \"render-across-end \$? \$(wc -c 2>/dev/null < ret/{.}/{.}.$ext || echo -)\";"
command+=" else echo 'render-across-end unsent -'; fi"

# --will-cite: GNU parallel's citation notice would otherwise wait for an answer.
# --tagstring: each output line starts with the job's number, which is the input's place.
parallel_args=(--will-cite --halt never --tagstring '{#}' --joblog "$scratch/joblog")
[ -z "$jobs" ] || parallel_args+=(--jobs "$jobs")
for login in "${logins[@]}"; do
    parallel_args+=(--sshlogin "$login")
done
if [ $remote = yes ]; then
    command="if [ \"\${PARALLEL_SSHLOGIN-}\" = : ]; then cd $(shell_word "$scratch") || exit 1; fi; $command"
    # Only generated relative names travel, are returned and are removed on the machines.
    parallel_args+=(--workdir ... --transferfile in/{} --return ret/{.} --cleanup)
fi

# From here a signal is passed on to GNU parallel, which stops its jobs here and on the machines.
interrupted=no parallel_pid=""
trap 'interrupted=yes; [ -z "$parallel_pid" ] || kill -INT "$parallel_pid" 2>/dev/null || true' INT TERM HUP
(cd "$scratch" && exec parallel "${parallel_args[@]}" "$command" ::: "${staged[@]}") > "$scratch/lines" 2> "$scratch/messages" &
parallel_pid=$!
[ $interrupted = no ] || kill -INT "$parallel_pid" 2>/dev/null || true
wait "$parallel_pid" || true
# A signal ends the wait early; GNU parallel then stops its jobs: wait until it has.
while kill -0 "$parallel_pid" 2>/dev/null; do wait "$parallel_pid" || true; done

# GNU parallel leaves, on each other machine, the folder of every job it stopped: its copy of
# the input, named ~/.parallel/tmp/<this host>-<parallel's pid>-<job>. Clear those of this run.
if [ $interrupted = yes ] && [ $remote = yes ]; then
    leftovers=".parallel/tmp/$(hostname)-$parallel_pid-"
    for login in "${logins[@]}"; do
        [ "${login#*/}" != : ] || continue
        parallel --will-cite --nonall --sshlogin "$login" "rm -rf -- $(shell_word "$leftovers")*" > /dev/null 2>&1 ||
            echo "render-across: could not clear ~/$leftovers* on \"$login\"" >&2
    done
fi

# What each job printed, by its number: its JSON line and its end line.
declare -A json_of=() end_of=()
while IFS=$'\t' read -r n line; do
    case $line in
        "render-across-end "*) end_of[$n]=${line#render-across-end } ;;
        *) json_of[$n]=$line ;;
    esac
done < "$scratch/lines"
declare -A host_of=() exit_of=()
while IFS=$'\t' read -r n host _ _ _ _ exitval _; do
    host_of[$n]=$host
    exit_of[$n]=$exitval
done < <(tail -n +2 "$scratch/joblog")

# The jobs' messages, each naming the user's files rather than the generated ones.
while IFS= read -r line; do
    if [[ $line =~ ^([0-9]+)$'\t'(.*)$ ]] && [ "${BASH_REMATCH[1]}" -le ${#inputs[@]} ]; then
        n=${BASH_REMATCH[1]}
        line=${BASH_REMATCH[2]}
        line=${line//"in/${staged[$((n - 1))]}"/"${inputs[$((n - 1))]}"}
        line=${line//"ret/$n/$n.$ext"/"${outputs[$((n - 1))]}"}
    fi
    printf '%s\n' "$line" >&2
done < "$scratch/messages"

# Puts an arrived output into DIR: a hard link never replaces a file, so an output that
# appeared meanwhile is kept and reported; --overwrite renames over it.
place_output() {
    local from=$1 to=$2 reason
    if [ $overwrite = yes ]; then
        reason=$(mv -f -T -- "$from" "$to" 2>&1) && return 0
    else
        reason=$(ln -T -- "$from" "$to" 2>&1) && { rm -f -- "$from"; return 0; }
        if [ -e "$to" ] || [ -L "$to" ]; then
            echo "\"$to\" already exists; add --overwrite (or -y) to replace it"
            return 1
        fi
        # A file system without hard links: a move that never replaces; it moved if the source left.
        mv -n -T -- "$from" "$to" 2>/dev/null || true
        [ -e "$from" ] || return 0
    fi
    echo "cannot write \"$to\": ${reason##*: }"
    return 1
}

# One JSON line per file that ended, in the order of the inputs, naming the user's files.
failed=0 clipped=0
lines=()
for i in "${!inputs[@]}"; do
    n=$((i + 1))
    input=${inputs[$i]} output=${outputs[$i]} returned=$scratch/ret/$n/$n.$ext
    case ${host_of[$n]:-} in
        :) host="this machine" ;;
        "") host="its machine" ;;
        *) host="\"${host_of[$n]}\"" ;;
    esac
    if [ -z "${end_of[$n]+set}" ] && [ $interrupted = yes ]; then
        continue # never ran, or stopped by the interrupt: no line here (a kdv-render batch gives such files a line saying "interrupted" or "not started")
    fi
    read -r status bytes <<< "${end_of[$n]:-- -}"
    line=${json_of[$n]:-}
    error=""
    if [ -z "${end_of[$n]+set}" ]; then
        error="the job on $host ended without finishing (exit status ${exit_of[$n]:-unknown}; ssh or rsync failed?)"
    elif [ "$status" = unsent ]; then
        error="\"$input\" did not reach $host (copying it there failed; see the messages above)"
    elif [ "$status" = 127 ] || [ "$status" = 126 ]; then
        error="no kdv-render at \"$render\" on $host"
    elif [ -z "$line" ] || ! jq -e . > /dev/null 2>&1 <<< "$line"; then
        error="kdv-render on $host wrote no JSON line (exit status $status; its message is above)"
    elif [ "$status" = 0 ] || [ "$status" = 3 ]; then
        size=$(wc -c 2>/dev/null < "$returned") || size=""
        if [ -z "$size" ]; then
            error="\"$output\" did not come back from $host"
        elif [ "$size" != "$bytes" ]; then
            error="\"$output\" came back short from $host ($size of $bytes bytes)"
        else
            error=$(place_output "$returned" "$output") || true
        fi
    fi
    if [ -n "$error" ]; then
        failed=$((failed + 1))
        lines+=("$(jq -nc --arg file "$input" --arg out "$output" --arg error "$error" '{file: $file, out: $out, error: $error}')")
    else
        # kdv-render named the generated files; its line names the user's, in its error too.
        [ "$status" != 3 ] || clipped=$((clipped + 1))
        [ "$status" = 0 ] || [ "$status" = 3 ] || failed=$((failed + 1))
        lines+=("$(jq -c --arg file "$input" --arg out "$output" --arg in "in/${staged[$i]}" --arg ret "ret/$n/$n.$ext" \
            '.file = $file | .out = $out | if has("error") then .error |= (split($in) | join($file) | split($ret) | join($out)) else . end' \
            <<< "$line")")
    fi
done

# Without --overwrite, a JSON file that appeared meanwhile is kept (the shell refuses to replace it).
[ $overwrite = yes ] || set -o noclobber
if [ ${#lines[@]} -gt 0 ]; then
    printf '%s\n' "${lines[@]}" > "$json"
else
    : > "$json"
fi

if [ $interrupted = yes ]; then
    echo "render-across: interrupted; ${#lines[@]} of ${#inputs[@]} files ended (see $json)" >&2
    exit 130
fi
if [ $failed -gt 0 ]; then exit 1; fi
if [ $clipped -gt 0 ]; then exit 3; fi
exit 0
