#!/usr/bin/env bash
# The number sweep: every number of every control-file line, in turn, set to
# each of eight values that readers get wrong (not a number, infinite, a
# denormal, the largest doubles, a negative, zero, the largest signed and
# unsigned 32-bit integers), each mutant run in a fresh copy of its model
# with a limit on processor time.  Every run must end with status 0 and
# finite outputs, or with a non-zero status and a FATAL line that names its
# cause; never by a signal, a sanitizer report or the limit, nor with a
# FATAL line and status 0.
#
# The models: every small model the end-to-end tests write (the tests are
# run with FLUMO_KEEP_MODELS, see tests/app/app_test_util.h), one copy of
# models of the same files, and the example basin of examples/ over its
# first ten days.  A model whose own run does not end with status 0 and
# finite outputs is not mutated (most are tests of faults; one that ends in
# a way no run may end counts as a failure).  A section of the same name and
# text as in a model before is mutated in that first model only.
#
# Usage: tests/fuzz/sweep-numbers.sh BUILD [options]
#   --work DIR          work folder (kept; default: a temporary one, removed)
#   --resume            skip the mutants already in DIR/results.tsv
#   --collect FILTER    collect the models of the tests that match FILTER, a
#                       GoogleTest filter (default: all but the mutation tests
#                       and those that run the whole example)
#   --no-example        without the example basin
#   --models REGEX      only models whose name matches (the example: "example")
#   --sections REGEX    only lines of sections whose name matches
#   --every-section     mutate a section also when a model before holds it
#                       alike (default: only in the first such model)
#   --values LIST       comma-separated values (default: the eight above)
#   --per-section N     only N mutants of each section of each model, spread
#                       evenly over its numbers and values (a fixed slice)
#   --part K/N          only mutants K, K+N, K+2N ... (K from 1) of the list
#   --only FILE         only the mutants listed in FILE (their ids, one a line,
#                       as in the list of failures)
#   --list              list the mutants, run none
#   --jobs P            runs going on at once (default 4)
#   --cpu SECONDS       processor-time limit of one run (default 20); a run
#                       still going after 10 times as much wall-clock time is
#                       killed too
#   --keep-failures     keep the folder of every failing run (under DIR/runs)
# The sanitizer options of the environment are passed on; ASAN_OPTIONS and
# UBSAN_OPTIONS get halt_on_error=1 when they are not set.
#
# A mutant's id is MODEL:LINE:K:VALUE, the K-th number of line LINE of the
# model's control file set to VALUE.  Exit status: 0 when every run ended
# soundly, 1 when any failed, 2 on wrong usage or a broken set-up.
set -euo pipefail

readonly kValues="nan,inf,1e-320,1e308,-1,0,2147483647,4294967295"
self=$(realpath "$0")
source_dir=$(realpath "$(dirname "$self")/../..")
runOne="$(dirname "$self")/sweep-run.pl"

usage() { sed -n '/^# Usage:/,/^# Exit status/p' "$self" | sed 's/^# \{0,1\}//' >&2; exit 2; }

# ---------------------------------------------------------------- options
[ $# -ge 1 ] || usage
build=$(realpath "$1")
shift
work="" resume=0
collect="*-*Mutation*:ReaderFaults.*:ExampleBasin.*:ExampleBalance.*:ExampleRestart.*:ExampleRiver.*:SnowExample.*"
example=1 models="" sections="" values=$kValues perSection=0 part="" only="" list=0 jobs=4
cpu=20 keepFailures=0 everySection=0
while [ $# -gt 0 ]; do
    case "$1" in
        --work) work=$2; shift ;;
        --resume) resume=1 ;;
        --collect) collect=$2; shift ;;
        --no-example) example=0 ;;
        --models) models=$2; shift ;;
        --sections) sections=$2; shift ;;
        --every-section) everySection=1 ;;
        --values) values=$2; shift ;;
        --per-section) perSection=$2; shift ;;
        --part) part=$2; shift ;;
        --only) only=$(realpath "$2"); shift ;;
        --list) list=1 ;;
        --jobs) jobs=$2; shift ;;
        --cpu) cpu=$2; shift ;;
        --keep-failures) keepFailures=1 ;;
        *) usage ;;
    esac
    shift
done
flumo="$build/flumo"
[ -x "$flumo" ] || { echo "no program $flumo" >&2; exit 2; }
[ $resume = 0 ] || [ -n "$work" ] || { echo "--resume needs --work" >&2; exit 2; }
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work=$(realpath "$work")
started=$(date +%s)

# Numbers: digits with an optional sign, point and exponent, not part of a
# word (so "dem.asc" or "s1" hold none); $1 is what stands before.
export SWEEP_NUMBER='(^|[^-A-Za-z0-9_.\$])-?(?>\d+(?:\.\d*)?|\.\d+)(?>[eE][-+]?\d+)?(?![A-Za-z0-9_.])'
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# ---------------------------------------------------------------- models
# 1. The models the tests write, collected once per work folder; models of
#    the same files are kept once (the first by name).
if [ ! -d "$work/models" ]; then
    mkdir -p "$work/collected" "$work/models.new"
    echo "collecting the models of the tests ..."
    # every test program in its own folder, as CTest runs it; their own
    # verdicts do not matter here
    find "$build/tests" -name '*_tests' -type f -perm -u+x | LC_ALL=C sort |
        FLUMO_KEEP_MODELS="$work/collected" xargs -P "$jobs" -I {} -d '\n' sh -c \
            'cd "$(dirname "$1")" && "$1" --gtest_filter="$2" > "$3/$(basename "$1").log" 2>&1' \
            sh {} "$collect" "$work/collected" || true
    declare -A seen=()
    for dir in "$work/collected"/*/; do
        [ -f "$dir/flumo.args" ] || continue
        name=$(basename "$dir")
        # the program's leftovers of an earlier run in the same folder go
        rm -f "$dir"/diag.xml "$dir"/stdout.txt "$dir"/stdin.txt "$dir"/*.\$\$\$
        sum=$(cd "$dir" && find . -type f | LC_ALL=C sort | xargs -d '\n' cat -- | md5sum)
        [ -z "${seen[$sum]:-}" ] || continue
        seen[$sum]=1
        mv "$dir" "$work/models.new/$name"
    done
    mkdir -p "$work/collect-logs" && mv "$work/collected"/*.log "$work/collect-logs/" 2>/dev/null || true
    rm -rf "$work/collected"
    # 2. The example basin over 1 to 10 January 2012, outputs in output/.
    if [ $example = 1 ]; then
        ex="$work/models.new/example"
        cp -R "$source_dir/examples" "$ex"
        rm -rf "$ex/output" && mkdir "$ex/output"
        perl -0pi -e 's/31      end day\n12      end month\n2015/10      end day\n1      end month\n2012/ or die "example.ini: end date not found\n"' "$ex/example.ini"
        echo example.ini > "$ex/flumo.args"
    fi
    mv "$work/models.new" "$work/models"
fi
export SWEEP_WORK=$work SWEEP_FLUMO=$flumo SWEEP_CPU=$cpu SWEEP_KEEP_FAILURES=$keepFailures
export SWEEP_WALL_FACTOR=10
export SWEEP_RESULTS="$work/results.tsv"
mkdir -p "$work/runs"
touch "$SWEEP_RESULTS"

# 3. Each model's own run: only models that end soundly are mutated.
chosen=()
for dir in "$work/models"/*/; do
    name=$(basename "$dir")
    [ -z "$models" ] || [[ "$name" =~ $models ]] || continue
    chosen+=("$name")
done
[ ${#chosen[@]} -gt 0 ] || { echo "no model matches" >&2; exit 2; }
touch "$work/bases.tsv"
printf '%s:0:0:\n' "${chosen[@]}" | grep -F -x -v -f <(cut -f 1 "$work/bases.tsv") |
    SWEEP_RESULTS="$work/bases.tsv" xargs -r -P "$jobs" -n 1 -d '\n' perl "$runOne" || true
mapfile -t sound < <(awk -F'\t' 'NR == FNR { chosen[$1 ":0:0:"] = 1; next }
    $3 == "ok" && chosen[$1] { sub(/:0:0:$/, "", $1); print $1 }' \
    <(printf '%s\n' "${chosen[@]}") "$work/bases.tsv" | LC_ALL=C sort)

# ---------------------------------------------------------------- mutants
# One id per line, in the order of the models (the example first), the lines,
# the numbers of a line and the values.  A section of the same name and text
# as in a model before (the sections that most models share, switched off)
# is mutated in that first model only, unless --every-section.  With
# --per-section N: N mutants of each section, on numbers spread evenly over
# the section, the values taken in turn (shifted by one from section to
# section, so that every value comes up).
mutants="$work/mutants.txt"
for name in "${sound[@]}"; do
    [ "$name" = example ] || continue
    printf '%s\t%s\n' "$name" "$work/models/$name/$(head -n 1 "$work/models/$name/flumo.args")"
done > "$work/controls.txt"
for name in "${sound[@]}"; do
    [ "$name" != example ] || continue
    printf '%s\t%s\n' "$name" "$work/models/$name/$(head -n 1 "$work/models/$name/flumo.args")"
done >> "$work/controls.txt"
perl -e '
    my ($list, $values, $filter, $picks, $every) = @ARGV;
    my @values = split /,/, $values;
    my (%seen, $groups);
    # the mutants of one section: its numbers (ids without value) and text
    sub section {
        my ($name, $numbers, $text) = @_;
        return unless @$numbers;
        return if !$every && $seen{"$name\0$text"}++;
        if ($picks == 0) {
            for my $n (@$numbers) { print "$n:$_\n" for @values }
            return;
        }
        for my $k (0 .. $picks - 1) {
            my $n = $$numbers[@$numbers > $picks ? int(($k + 0.5) * @$numbers / $picks) : $k % @$numbers];
            print "$n:$values[($k + $groups) % @values]\n";
        }
        ++$groups;
    }
    open my $models, "<", $list or die "$list: $!";
    while (<$models>) {
        chomp;
        my ($model, $control) = split /\t/;
        open my $in, "<", $control or die "$control: $!";
        my ($section, @numbers, $text);
        while (<$in>) {
            if (/^\[([^]]*)\]/) {
                section($section, \@numbers, $text) if defined $section;
                ($section, $text, @numbers) = ($1, "");
                next;
            }
            next if /^\s*[#\$]/ || !defined $section;
            next if $filter ne "" && $section !~ /$filter/;
            $text .= $_;
            my $k = 0;
            push @numbers, "$model:$.:" . ++$k while /$ENV{SWEEP_NUMBER}/g;
        }
        section($section, \@numbers, $text) if defined $section;
    }' "$work/controls.txt" "$values" "$sections" "$perSection" "$everySection" > "$mutants"
if [ -n "$part" ]; then
    awk -v k="${part%/*}" -v n="${part#*/}" '(NR - k) % n == 0' "$mutants" > "$mutants.part"
    mv "$mutants.part" "$mutants"
fi
if [ -n "$only" ]; then
    grep -F -x -f <(cut -f 1 "$only" | tr -d ' ') "$mutants" > "$mutants.only" || true
    mv "$mutants.only" "$mutants"
fi
if [ $resume = 1 ]; then
    grep -F -x -v -f <(cut -f 1 "$SWEEP_RESULTS") "$mutants" > "$mutants.left" || true
    mv "$mutants.left" "$mutants"
else
    : > "$SWEEP_RESULTS"
fi
if [ $list = 1 ]; then
    cat "$mutants"
    exit 0
fi

# ---------------------------------------------------------------- the runs
echo "$(wc -l < "$mutants") mutants of ${#sound[@]} models, $jobs at once ..."
[ ! -s "$mutants" ] || xargs -P "$jobs" -n 1 -d '\n' perl "$runOne" < "$mutants" || true

# ---------------------------------------------------------------- summary
seconds=$(( $(date +%s) - started ))
missing=$(grep -F -x -v -c -f <(cut -f 1 "$SWEEP_RESULTS") "$mutants" || true)
if [ "$missing" != 0 ]; then
    echo "$missing mutants have no result: the sweep itself failed (see above)" >&2
    exit 2
fi
echo
echo "models: ${#chosen[@]} chosen, ${#sound[@]} end soundly unchanged"
awk -F'\t' 'NR == FNR { chosen[$1 ":0:0:"] = 1; next }
    $3 != "ok" && chosen[$1] { sub(/:0:0:$/, "", $1); printf "  not mutated, its own run ends %s: %s\n", $3, $1 }' \
    <(printf '%s\n' "${chosen[@]}") "$work/bases.tsv" | LC_ALL=C sort
baseFailures=$(awk -F'\t' 'NR == FNR { chosen[$1 ":0:0:"] = 1; next }
    $3 != "ok" && $3 != "fatal" && chosen[$1]' <(printf '%s\n' "${chosen[@]}") "$work/bases.tsv")
awk -F'\t' -v seconds="$seconds" '
    { n++; count[$3]++; cpu += $5 }
    END {
        printf "runs: %d in %d s (%.0f s processor time)\n", n, seconds, cpu
        for (c in count) printf "  %-32s %d\n", c, count[c]
    }' "$SWEEP_RESULTS"
failures=$( (awk -F'\t' '$3 != "ok" && $3 != "fatal"' "$SWEEP_RESULTS"; printf '%s' "$baseFailures") |
    LC_ALL=C sort)
if [ -n "$failures" ]; then
    echo
    echo "failing runs (model:line:number:value, section, outcome; line 0: the model itself):"
    printf '%s\n' "$failures" | cut -f 1-3
    exit 1
fi
echo "every run ended soundly"
