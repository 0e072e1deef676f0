# Sourced by the reproducibility checks: `two_clone_builds TARGET` clones the current commit twice into
# $work/a/brumeda and $work/second-clone/src, which differ in path, umask, time zone and job count, and
# runs `make TARGET` in each, a second apart (so that any time stamp taken from the clock would differ).
# Needs $repo; sets $commit and $work (removed at exit).
commit=$(git -C "$repo" rev-parse HEAD)
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
    echo "note: uncommitted changes are not part of this check; it builds commit $commit"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clone_and_make() {  # clone_and_make TARGET DIRECTORY UMASK TZ JOBS
    git clone --quiet --no-hardlinks "$repo" "$2"
    git -C "$2" checkout --quiet --detach "$commit"
    echo "building in $2 (umask $3, TZ=$4, $5 jobs)"
    (cd "$2" && umask "$3" && TZ=$4 make --no-print-directory "$1" JOBS="$5" >"$2.log" 2>&1) ||
        { cat "$2.log"; echo "FAIL: make $1 in $2"; exit 1; }
}

two_clone_builds() {
    clone_and_make "$1" "$work/a/brumeda" 022 UTC 6
    sleep 1
    clone_and_make "$1" "$work/second-clone/src" 077 America/Argentina/Buenos_Aires 2
}
