# The shell code the sweeps share (sourced by sweep-numbers.sh and
# sweep-inputs.sh): the options both take, the collection of the models and
# their own runs, the choice of a subset of the mutants, the runs and the
# summary.  Each function works on the variables the sweep's script sets
# (build, work, jobs, ...) and sets those the next one needs.

# The paths every sweep uses, from its own script's path ($self, set before
# this file is sourced), and the usage text taken from the script's head.
source_dir=$(realpath "$(dirname "$self")/../..")
runOne="$(dirname "$self")/sweep-run.pl"
usage() { sed -n '/^# Usage:/,/^# Exit status/p' "$self" | sed 's/^# \{0,1\}//' >&2; exit 2; }

# The defaults of the common options.
sweep_defaults() {
    work="" resume=0
    collect="*-*Mutation*:ReaderFaults.*:ExampleBasin.*:ExampleBalance.*:ExampleRestart.*:ExampleRiver.*:SnowExample.*"
    example=1 models="" sections="" perSection=0 part="" only="" list=0 jobs=4
    cpu=20 keepFailures=0 everySection=0
}

# One common option ($1, its value $2): sets shifted to the number of words
# it takes; returns 1 for an option it does not know.
sweep_option() {
    shifted=1
    case "$1" in
        --work) work=$2; shifted=2 ;;
        --resume) resume=1 ;;
        --collect) collect=$2; shifted=2 ;;
        --no-example) example=0 ;;
        --models) models=$2; shifted=2 ;;
        --sections) sections=$2; shifted=2 ;;
        --every-section) everySection=1 ;;
        --per-section) perSection=$2; shifted=2 ;;
        --part) part=$2; shifted=2 ;;
        --only) only=$(realpath "$2"); shifted=2 ;;
        --list) list=1 ;;
        --jobs) jobs=$2; shifted=2 ;;
        --cpu) cpu=$2; shifted=2 ;;
        --keep-failures) keepFailures=1 ;;
        *) return 1 ;;
    esac
}

# The program, the work folder and the environment of the runs.
sweep_setup() {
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
}

# The models, collected once per work folder, and their own runs: sets
# chosen (the models that match --models) and sound (those of them whose own
# run ends soundly), and writes WORK/controls.txt (model, control file; the
# example first).
sweep_models() {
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
            # its inputs alone: what runs of the example leave beside them
            # (the preprocessed copy, diagnostics and log files, the
            # channels' tables, the spin-up's control file and folder) is no
            # input, and would shift the choice of mutants
            rm -rf "$ex"/*.\$\$\$ "$ex"/Flumo_Diag.xml "$ex"/*_diag.xml "$ex"/diag.xml \
                "$ex"/modell_*.log "$ex"/wq_table.* "$ex"/wq_tabZL.* "$ex"/spinup.ini "$ex"/spinup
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

    for name in "${sound[@]}"; do
        [ "$name" = example ] || continue
        printf '%s\t%s\n' "$name" "$work/models/$name/$(head -n 1 "$work/models/$name/flumo.args")"
    done > "$work/controls.txt"
    for name in "${sound[@]}"; do
        [ "$name" != example ] || continue
        printf '%s\t%s\n' "$name" "$work/models/$name/$(head -n 1 "$work/models/$name/flumo.args")"
    done >> "$work/controls.txt"
}

# The mutants of WORK/mutants.txt cut to --part, --only and --resume; with
# --list they are printed and the script ends.
sweep_select() {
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

}

# The runs of the mutants and the summary (idForm: how an id reads); ends
# the script with its status.
sweep_run() {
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
    failures=$( (awk -F'\t' '$3 !~ /^(ok|ok-.*|fatal)$/' "$SWEEP_RESULTS"; printf '%s' "$baseFailures") |
        LC_ALL=C sort)
    if [ -n "$failures" ]; then
        echo
        echo "failing runs ($idForm, section, outcome; line 0: the model itself):"
        printf '%s\n' "$failures" | cut -f 1-3
        exit 1
    fi
    echo "every run ended soundly"
}
