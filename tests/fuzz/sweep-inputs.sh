#!/usr/bin/env bash
# The input sweep: what the number sweep does not reach.  Each mutant changes
# one thing of one model and runs in a fresh copy of it with a limit on
# processor time:
#   - a number of the control file (its sections and tables) spelled as users
#     and exports get it wrong: a decimal comma, the letter O for a zero,
#     letters after it, a hexadecimal form, an exponent without digits, a
#     lone point, 1e400, no word at all, 0.5 for an integer; and spelled
#     otherwise with the same value (-0 for 0, 12.0 for 12);
#   - a station or dated file: a row left out, written twice, swapped with
#     the next, dated 30 February or in month 13; its first value spelled as
#     above;
#   - a cell of an input grid set to nan, 1e308, -1e308, -3.4e38 or -32768;
#   - a storage content file cut at a byte chosen by a seed, or a word in
#     place of one of its numbers;
#   - later kinds: a dated row before the start or after the end of the run
#     left out or written twice; a nodata cell in an input grid; a table's
#     or list's first entry written twice; a user expression replaced by
#     0/0, 1/0 or LOG(0); a grid header keyword left out, misspelled, or
#     the corner given as a centre; a byte-order mark in front of a text
#     input; the time step of a part that is on times or divided by 24;
#     the control file as people write it: free text after every value line
#     (three forms), a tab for every run of blanks, an empty line before
#     every value line where its section goes on, CR LF line ends, a
#     comment line before every line.
#     Each ends as SweepMutants::expectedEnding says (rows outside the
#     period, a centre and the control file's forms: the same outputs;
#     codes twice and keywords missing or unknown: a FATAL; a byte-order
#     mark: the same outputs or a FATAL; the others: any sound end).
# Every run must end soundly as in the number sweep (status 0 and finite
# outputs, or a non-zero status and a FATAL line naming the cause); and a run
# that ends with status 0 must write the outputs of the unchanged model byte
# for byte (only "0.5" in place of an integer may change them: a real-valued
# key may take it; and a row left out of a dated file may when the run
# announces that the file's data end early: it lost its last row).  A
# spelling of the same value is marked "ok-same-value".
#
# The models are those of the number sweep (see sweep-numbers.sh).  A section
# of the control file, or an input file, of the same text as in a model
# before is mutated in that first model only.
#
# Usage: tests/fuzz/sweep-inputs.sh BUILD [options]
#   --work DIR          work folder (kept; default: a temporary one, removed)
#   --resume            skip the mutants already in DIR/results.tsv
#   --collect FILTER    collect the models of the tests that match FILTER, a
#                       GoogleTest filter (default: all but the mutation tests
#                       and those that run the whole example)
#   --no-example        without the example basin
#   --models REGEX      only models whose name matches (the example: "example")
#   --sections REGEX    only numbers of control-file sections whose name
#                       matches (the other files are mutated all the same)
#   --kinds REGEX       only mutants whose mutation matches: spell-NAME,
#                       drop, dup, swap, feb30, month13, cell=VALUE, cut=SEED,
#                       word, drop-before, dup-before, drop-after, dup-after,
#                       hole, twice, expr=TEXT, hdr-drop=KEY, hdr-rename=KEY,
#                       hdr-centre, bom, step-x24, step-div24, lines-FORM (see
#                       SweepMutants.pm)
#   --skip-kinds FILE   leave out the mutants of the kinds listed in FILE
#                       (outside-period, nodata-hole, twice, formula, header,
#                       bom, timestep, lines, or spell, dated, cell, cut, word; one
#                       a line, "#" starts a comment)
#   --every-section     mutate a section or file also when a model before
#                       holds it alike (default: only in the first such model)
#   --all-spellings     every spelling of every control-file number (default:
#                       one spelling a number, in turn)
#   --per-section N     only N numbers of each control-file section, spread
#                       evenly over its numbers (a fixed slice)
#   --per-file N        only N mutants of each other input file, spread evenly
#                       over its mutations (a fixed slice)
#   --part K/N          only mutants K, K+N, K+2N ... (K from 1) of the list
#   --only FILE         only the mutants listed in FILE (their ids, one a line,
#                       as in the list of failures)
#   --skip FILE         leave out the mutants listed in FILE (ids as for
#                       --only; "#" starts a comment)
#   --list              list the mutants, run none
#   --jobs P            runs going on at once (default 4)
#   --cpu SECONDS       processor-time limit of one run (default 20); a run
#                       still going after 10 times as much wall-clock time is
#                       killed too
#   --keep-failures     keep the folder of every failing run (under DIR/runs)
# The sanitizer options of the environment are passed on; ASAN_OPTIONS and
# UBSAN_OPTIONS get halt_on_error=1 when they are not set.
#
# A mutant's id is MODEL:FILE:LINE:K:OP (see SweepInputs.pm), such as
# example:example.ini:10:1:spell-comma or example:temperature.txt:8:0:drop.
# Exit status: 0 when every run ended soundly, 1 when any failed, 2 on wrong
# usage or a broken set-up.
set -euo pipefail

self=$(realpath "$0")
source "$(dirname "$self")/sweep-common.sh"

# ---------------------------------------------------------------- options
[ $# -ge 1 ] || usage
build=$(realpath "$1")
shift
sweep_defaults
kinds="" allSpellings=0 perFile=0 skip="" skipKinds=""
while [ $# -gt 0 ]; do
    case "$1" in
        --kinds) kinds=$2; shifted=2 ;;
        --all-spellings) allSpellings=1; shifted=1 ;;
        --per-file) perFile=$2; shifted=2 ;;
        --skip) skip=$(realpath "$2"); shifted=2 ;;
        --skip-kinds) skipKinds=$(realpath "$2"); shifted=2 ;;
        *) sweep_option "$@" || usage ;;
    esac
    shift $shifted
done
sweep_setup
# the unchanged models keep a digest of their outputs, for the comparison
export SWEEP_DIGESTS=1

# ---------------------------------------------------------------- models
sweep_models

# ---------------------------------------------------------------- mutants
mutants="$work/mutants.txt"
perl "$(dirname "$self")/sweep-inputs-list.pl" "$work/controls.txt" "$sections" "$perSection" \
    "$everySection" "$allSpellings" "$perFile" "$skipKinds" > "$mutants"
if [ -n "$kinds" ]; then
    awk -F: -v kinds="$kinds" '$NF ~ kinds' "$mutants" > "$mutants.kinds"
    mv "$mutants.kinds" "$mutants"
fi
if [ -n "$skip" ]; then
    grep -F -x -v -f <(sed 's/#.*//' "$skip" | cut -f 1 | tr -d ' ' | grep .) "$mutants" > "$mutants.kept" || true
    mv "$mutants.kept" "$mutants"
fi
sweep_select

idForm="model:file:line:k:mutation"
sweep_run
