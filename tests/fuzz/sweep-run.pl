#!/usr/bin/env perl
# One run of the number sweep (see sweep-numbers.sh) or of the input sweep
# (see sweep-inputs.sh), which call it.  The mutant MODEL:LINE:K:VALUE (the
# K-th number of line LINE of the model's control file set to VALUE; line 0
# leaves the model as it is) or MODEL:FILE:LINE:K:OP (a mutation of a file,
# see SweepMutants.pm) is run in a fresh copy of the model, and one line is
# appended to the results file:
#   id, section, class, how the program ended, processor seconds
# The classes: "ok" (status 0, finite outputs), "fatal" (non-zero status and
# a FATAL line naming its cause; on the console for a run refused with 105,
# which writes no diagnostics file), and the failures "cpu-limit",
# "wall-guard", "sanitizer-report", "signal-N", "status-N-without-cause",
# "fatal-with-status-0", "non-finite-output".
# With SWEEP_DIGESTS set (the input sweep) the run of a model as it is keeps
# a digest of its outputs under WORK/digests, and a mutant that ends with
# status 0 must write the same outputs byte for byte: "ok" (or
# "ok-same-value" when its value is a number equal to the one it replaced),
# else the failure "changed-output"; only "0.5" in place of an integer may
# change the outputs ("ok-other-value": a real-valued key may take it), and
# a row left out of a dated file when the run announces that the file's
# data end before the end date ("ok-early-end": the file lost its last row).
# The later kinds (rows outside the period, holes, codes twice, formulas,
# grid headers, byte-order marks, time steps) end as
# SweepMutants::expectedEnding says, with the failures
# "fatal-on-sound-input" and "status-0-on-fault" and the sound "ok-changed".
# Settings come from the environment: SWEEP_WORK (models/ and runs/ in it),
# SWEEP_FLUMO, SWEEP_CPU (processor seconds), SWEEP_WALL_FACTOR,
# SWEEP_NUMBER (the pattern of a number, $1 what stands before it),
# SWEEP_RESULTS, SWEEP_KEEP_FAILURES, SWEEP_DIGESTS.
use strict;
use warnings;
use File::Basename qw(dirname);
use File::Find;
use File::Path qw(rmtree);
use Digest::MD5 ();
use Time::HiRes ();
use lib dirname(__FILE__);
use SweepMutants qw(slurp);

my $id = shift // die "usage: sweep-run.pl MODEL:LINE:K:VALUE | MODEL:FILE:LINE:K:OP\n";
my ($model, $line, $k, $value) = split /:/, $id, 4;
# an input mutant: a file name in place of the line number
my ($file, $op);
($model, $file, $line, $k, $op) = split /:/, $id, 5 if $line !~ /^\d+$/;
my $work = $ENV{SWEEP_WORK};
my $cpu = $ENV{SWEEP_CPU};
(my $folder = $id) =~ s/[^A-Za-z0-9._-]/_/g;
my $run = "$work/runs/$folder";

# 1. A fresh copy of the model; the mark file tells the outputs (newer) from
#    the model's own files.
rmtree($run);
system("cp", "-R", "$work/models/$model", $run) == 0 or die "cp $model: $?\n";
open my $mark, ">", "$run/.sweep-copied" or die "$run: $!\n";
close $mark;
my @args = split /\n/, slurp("$run/flumo.args");
my $control = $args[0];

# 2. The mutant: the K-th number of the line replaced, or the file mutated;
#    the section it is in (the file's name when not the control file).
my ($section, $number, $sameValue) = ("", $ENV{SWEEP_NUMBER}, 0);
if (defined $file) {
    my $text = slurp("$run/$file");
    my @times = (stat "$run/$file")[8, 9];
    (my $mutated, $sameValue) = SweepMutants::applyMutation($text, $line, $k, $op);
    open my $out, ">", "$run/$file" or die "$run/$file: $!\n";
    print $out $mutated;
    close $out or die "$run/$file: $!\n";
    # its times as copied: an output only when the run writes it again (the
    # statistics or the state of a run before)
    utime @times, "$run/$file" or die "$run/$file: $!\n";
    if ($file eq $control) {
        my @lines = split /^/, $text;
        for my $i (0 .. $line - 1) { $section = $1 if $lines[$i] =~ /^(\[[^]]*\])/ }
    } else {
        $section = $file;
    }
} else {
    my @lines = split /^/, slurp("$run/$control");
    for my $i (0 .. ($line > @lines ? $#lines : $line - 1)) {
        $section = $1 if $lines[$i] =~ /^(\[[^]]*\])/;
    }
    if ($line > 0 && $line <= @lines) {
        my $n = 0;
        $lines[$line - 1] =~ s{$number}{ ++$n == $k ? $1 . $value : $& }ge;
        open my $out, ">", "$run/$control" or die "$run/$control: $!\n";
        print $out @lines;
        close $out;
    }
}

# 3. The run: one thread, standard input empty, processor time limited in the
#    child (SIGXCPU at the soft limit, SIGKILL a second later at the hard
#    one); the wall clock only as a guard.
my $pid = fork() // die "fork: $!\n";
if ($pid == 0) {
    chdir $run or exit 126;
    open STDIN, "<", "/dev/null";
    open STDOUT, ">", "stdout.txt";
    open STDERR, ">", "stderr.txt";
    $ENV{OMP_NUM_THREADS} = 1;
    exec "/bin/sh", "-c", 'ulimit -S -t "$1" && ulimit -H -t $(($1 + 1)) && shift && exec "$@"',
        "sh", $cpu, $ENV{SWEEP_FLUMO}, @args, "-diagfile:diag.xml";
    exit 125;
}
my $guard = 0;
local $SIG{ALRM} = sub { $guard = 1; kill "KILL", $pid };
alarm $cpu * $ENV{SWEEP_WALL_FACTOR};
my $ended;
do { $ended = waitpid $pid, 0 } while ($ended == -1 && $!{EINTR});
my $status = $?;
alarm 0;
my (undef, undef, $childUser, $childSystem) = times;
my $used = $childUser + $childSystem;
my $signal = $status & 127;
my $ending = $signal ? "signal-$signal" : "status-" . ($status >> 8);

# 4. The class of the ending.
# The files the run wrote: all newer than the copy but the console, the
# diagnostics and the (mutated, preprocessed) control file.
sub outputs {
    my @outputs;
    my $copied = (Time::HiRes::stat("$run/.sweep-copied"))[9];
    find({ no_chdir => 1, wanted => sub {
        return if !-f $_ || (Time::HiRes::stat($_))[9] <= $copied;
        my $name = substr($_, length($run) + 1);
        return if $name =~ /^(stdout\.txt|stderr\.txt|diag\.xml)$|\.\$\$\$$/ || $name eq $control;
        push @outputs, $name;
    } }, $run);
    return sort @outputs;
}
sub outputsFinite {
    for my $name (outputs()) {
        return 0 if slurp("$run/$name") =~ /(?:^|[^A-Za-z0-9_.])-?(?:nan|inf)(?:[^A-Za-z0-9_]|$)/im;
    }
    return 1;
}
# one line per output: its name and the MD5 of its bytes
sub outputsDigest {
    return join "", map { "$_\t" . Digest::MD5->new->add(slurp("$run/$_"))->hexdigest . "\n" } outputs();
}
# A file that lost its last row ends the data a step earlier: a shorter file,
# which the run announces on the console ("the data of INPUT in FILE end
# with DATE, before the end of the simulation period").
sub endAnnounced {
    my ($name) = @_;
    return slurp("$run/stdout.txt") =~ /^the data of \S+ in \Q$name\E end with .*, before the end of the simulation period$/m;
}
my $digests = "$work/digests";
(my $baseFolder = "$model:0:0:") =~ s/[^A-Za-z0-9._-]/_/g;
# The FATAL lines of the run, and of them those that name a cause: all but
# those with which the application and the program entry pass an error on.
# They are read from the diagnostics file (the collection took a kept
# model's own out, so only this run can have written one).  A run refused
# because another run holds its output folder (105) leaves the diagnostics
# file to that run and reports on the console only, which carries no level
# words: there the refusal is the line before the first line that passes the
# error on.  Any other run writes its diagnostics file, also when it ends
# early, so a cause missing there stays a failure.
my $passOn = qr/exceptions in ModellApplication::init\(\) caught!|Exception in Modellapplication::\w+\(\) caught!| caught at top level!|Program aborted with exit code /;
my @fatal;
if (-e "$run/diag.xml") {
    @fatal = slurp("$run/diag.xml") =~ /<line level="0" description= "(.*?)"\/>/g;
} elsif (($status >> 8) == 105) {
    my @console = split /\n/, slurp("$run/stdout.txt");
    my ($first) = grep { $console[$_] =~ $passOn } 0 .. $#console;
    @fatal = ($console[$first - 1]) if defined $first && $first > 0 && $console[$first - 1] =~ /\S/;
}
my @cause = grep { !/$passOn/ } @fatal;
my $class;
# (a run that reached a step boundary after SIGXCPU ends itself with 152)
if ($signal == 24 || ($signal == 9 && !$guard && $used >= $cpu) ||
    (($status >> 8) == 152 && slurp("$run/stdout.txt") =~ /^SIGXCPU received/m)) { $class = "cpu-limit" }
elsif ($guard) { $class = "wall-guard" }
elsif (slurp("$run/stderr.txt") =~ /Sanitizer|runtime error:/) { $class = "sanitizer-report" }
elsif ($signal) { $class = $ending }
elsif ($status >> 8) { $class = @cause ? "fatal" : "status-" . ($status >> 8) . "-without-cause" }
elsif (@fatal) { $class = "fatal-with-status-0" }
else { $class = outputsFinite() ? "ok" : "non-finite-output" }
if ($ENV{SWEEP_DIGESTS} && $class eq "ok") {
    my $digest = outputsDigest();
    # the model as it is (MODEL:0:0:); a mutation of a whole file (a
    # byte-order mark, the control file rewritten) has line 0 too, and is
    # compared like any other
    if ($line == 0 && !defined $file) {
        mkdir $digests;
        open my $out, ">", "$digests/$folder" or die "$digests/$folder: $!\n";
        print $out $digest;
        close $out or die "$digests/$folder: $!\n";
    } elsif ($digest ne slurp("$digests/$baseFolder")) {
        $class = defined $op && $op eq "spell-half" ? "ok-other-value"
               : defined $op && $op eq "drop" && endAnnounced($file) ? "ok-early-end"
               : "changed-output";
        if ($ENV{SWEEP_KEEP_FAILURES}) {
            open my $out, ">", "$run/outputs.md5" or die "$run/outputs.md5: $!\n";
            print $out $digest;
            close $out;
        }
    } elsif ($sameValue) {
        $class = "ok-same-value";
    }
}
# The later kinds of the input sweep end as SweepMutants::expectedEnding
# says: a sound input refused is "fatal-on-sound-input", a fault taken with
# status 0 "status-0-on-fault"; where any sound end will do, changed outputs
# are "ok-changed".
if (defined $op) {
    my $expected = SweepMutants::expectedEnding($op);
    if ($expected eq "same" && $class eq "fatal") { $class = "fatal-on-sound-input" }
    elsif ($expected eq "fatal" && $class =~ /^(ok|ok-same-value|changed-output)$/) { $class = "status-0-on-fault" }
    elsif ($expected eq "sound" && $class eq "changed-output") { $class = "ok-changed" }
}

# 5. The result, one line appended at once (lines of several runs never mix).
open my $results, ">>", $ENV{SWEEP_RESULTS} or die "$ENV{SWEEP_RESULTS}: $!\n";
syswrite $results, sprintf("%s\t%s\t%s\t%s\t%.2f\n", $id, $section, $class, $ending, $used);
close $results;
rmtree($run) if $class =~ /^(ok|ok-.*|fatal)$/ || !$ENV{SWEEP_KEEP_FAILURES};
