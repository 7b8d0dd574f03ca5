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
source "$(dirname "$self")/sweep-common.sh"

# ---------------------------------------------------------------- options
[ $# -ge 1 ] || usage
build=$(realpath "$1")
shift
sweep_defaults
values=$kValues
while [ $# -gt 0 ]; do
    case "$1" in
        --values) values=$2; shifted=2 ;;
        *) sweep_option "$@" || usage ;;
    esac
    shift $shifted
done
sweep_setup

# ---------------------------------------------------------------- models
sweep_models

# ---------------------------------------------------------------- mutants
# One id per line, in the order of the models (the example first), the lines,
# the numbers of a line and the values.  A section of the same name and text
# as in a model before (the sections that most models share, switched off)
# is mutated in that first model only, unless --every-section.  With
# --per-section N: N mutants of each section, on numbers spread evenly over
# the section, the values taken in turn (shifted by one from section to
# section, so that every value comes up).
mutants="$work/mutants.txt"
perl -I "$(dirname "$self")" -MSweepMutants=controlSections,spread -e '
    my ($list, $values, $filter, $picks, $every) = @ARGV;
    my @values = split /,/, $values;
    my (%seen, $groups);
    open my $models, "<", $list or die "$list: $!";
    while (<$models>) {
        chomp;
        my ($model, $control) = split /\t/;
        for my $section (controlSections($control, $model, $filter)) {
            my ($name, $text, $numbers) = @$section;
            next if !@$numbers || (!$every && $seen{"$name\0$text"}++);
            my @ids = map { $$_[0] } @$numbers;
            if ($picks == 0) {
                for my $n (@ids) { print "$n:$_\n" for @values }
                next;
            }
            for my $k (0 .. $picks - 1) {
                print "$ids[spread(scalar @ids, $picks, $k)]:$values[($k + $groups) % @values]\n";
            }
            ++$groups;
        }
    }' "$work/controls.txt" "$values" "$sections" "$perSection" "$everySection" > "$mutants"
sweep_select

idForm="model:line:number:value"
sweep_run
