#!/bin/bash
# The commands of docs/kit.md, run as a reader types them: every fenced
# block of shell commands (```sh) whose target is this build's (```sh
# TARGET) or none, in the guide's order, in one shell, in a scratch folder
# that is the reader's: HOME is a folder of its own, and $HOME/se-kit, the
# guide's kit checkout, a copy of the sources. Each command must end with
# status 0.
#   guide_commands.sh SOURCE WORK TARGET MODHOST
# TARGET is native, linux32 or win32; MODHOST this build's modhost.
#
# Where the guide builds modhost, the build tree's is reused: its kit
# builds (cmake -S "$KIT" --preset TARGET -B DIR, then --build DIR --target
# modhost) get a copy of MODHOST in DIR; the in-tree build (cmake --build
# --preset TARGET) builds the reader's Echo and the Steps the guide runs,
# not the whole tree, and takes the same copy. Every other command runs as
# written.
set -eu -o pipefail

source_dir=$1
work=$2
target=$3
modhost=$4

rm -rf "$work"
mkdir -p "$work/home/se-kit"
# The sources without build trees or version control.
(cd "$source_dir" && find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name '.git' -print0 |
    xargs -0 cp -r -t "$work/home/se-kit")

# The blocks for this target. After each command (a line, with the lines
# that continue it) its status is looked at: a failure stops the run with
# the guide's line, also the failure of the first command of an `a && b`,
# which `set -e` lets pass.
script=$work/guide.sh
awk -v target="$target" '
    /^```sh( |$)/ && !inside {
        inside = 1; block++; tag = $2
        if (NF > 2 || (tag != "" && tag != "native" && tag != "linux32" && tag != "win32")) {
            printf "docs/kit.md:%d: a block of shell commands for an unknown target: %s\n", NR, $0 > "/dev/stderr"
            failed = 1
        }
        keep = (tag == "" || tag == target)
        if (keep) { kept++; printf "echo \"== docs/kit.md:%d%s\"\n", NR, tag == "" ? "" : " (" tag ")" }
        next
    }
    inside && /^```$/ { inside = 0; next }
    inside && keep {
        print
        if ($0 ~ /\\$/) { if (!start) start = NR; next }
        if ($0 !~ /^[ \t]*(#.*)?$/) printf "guide_check $? %d\n", start ? start : NR
        start = 0
    }
    END { if (failed) exit 2; if (kept == 0) exit 1 }
' "$source_dir/docs/kit.md" >"$script" || {
    [ "$?" -eq 1 ] && echo "docs/kit.md has no block of shell commands for $target" >&2
    exit 1
}

cat >"$work/prelude.sh" <<'EOF'
guide_check() {
    if [ "$1" -ne 0 ]; then
        echo "guide test: the command of docs/kit.md:$2 failed with status $1" >&2
        exit 1
    fi
}
# The kit's builds of modhost: the build tree's modhost instead.
cmake() {
    if [ "$#" -ge 6 ] && [ "$1" = -S ] && [ "$2" = "$KIT" ] && [ "$3" = --preset ] && [ "$5" = -B ]; then
        if [ "$4" != "$GUIDE_TARGET" ]; then
            echo "guide test: a kit build for $4 in the $GUIDE_TARGET build" >&2
            return 1
        fi
        mkdir -p "$6" && cp "$GUIDE_MODHOST" "$6/"
        echo "guide test: $6/$(basename "$GUIDE_MODHOST") is the build tree's, not built again"
        return 0
    fi
    if [ "$#" -ge 4 ] && [ "$1" = --build ] && [ "$3" = --target ] && [ "$4" = modhost ]; then
        [ -f "$2/$(basename "$GUIDE_MODHOST")" ]
        return
    fi
    if [ "$#" -ge 3 ] && [ "$1" = --build ] && [ "$2" = --preset ]; then
        echo "guide test: builds Echo and Steps (with its LV2 bundle) of the tree, and takes the build tree's modhost"
        command cmake --build --preset "$3" --target Echo Steps Steps_lv2_bundle -j 4 &&
            cp "$GUIDE_MODHOST" "build/$3/"
        return
    fi
    command cmake "$@"
}
EOF

cd "$work"
export HOME=$work/home GUIDE_TARGET=$target GUIDE_MODHOST=$modhost
unset KIT TOOLS
bash -u -o pipefail -c '. "$1"; . "$2"' guide "$work/prelude.sh" "$script"
echo "the guide's commands for $target ran"
