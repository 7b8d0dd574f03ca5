#!/usr/bin/env perl
# The mutants of the input sweep (see sweep-inputs.sh, which calls it), one
# id a line (see SweepMutants.pm), in the order of the models given.
#   sweep-inputs-list.pl CONTROLS SECTIONS PER-SECTION EVERY ALL-SPELLINGS PER-FILE
# CONTROLS: lines "model<TAB>control file path"; SECTIONS: a pattern of the
# control-file sections to mutate ("" all); PER-SECTION: 0, or N numbers of
# each section; EVERY: 1 to mutate a section or file also when a model
# before holds it alike; ALL-SPELLINGS: 1 for every spelling of every
# number (else one a number, in turn); PER-FILE: 0, or N mutants of each
# other file (spread over its mutations, shifted by one from file to file).
use strict;
use warnings;
use File::Basename qw(dirname);
use File::Find;
use Digest::MD5 qw(md5_hex);
use lib dirname(__FILE__);
use SweepMutants qw(controlSections spread @kSpellOrder @kGridValues @kDatedOps spellingsOf fileKind datedRows gridCells);

my ($list, $filter, $picks, $every, $allSpellings, $filePicks) = @ARGV;
my (%seen, $turn, $files);
$turn = $files = 0;

# The mutants of one input file, all or PER-FILE of them.
sub fileMutants {
    my @ids = @_;
    return unless @ids;
    if ($filePicks > 0 && $filePicks < @ids) {
        @ids = map { $ids[(int(($_ + 0.5) * @ids / $filePicks) + $files) % @ids] } 0 .. $filePicks - 1;
    }
    ++$files;
    print "$_\n" for @ids;
}

# The control file: every number of every section (a section alike in a
# model before only there), one spelling each in turn or all of them.
sub sectionMutants {
    my ($name, $text, $numbers) = @_;
    return if !@$numbers || (!$every && $seen{"section\0$name\0$text"}++);
    my @chosen = @$numbers;
    @chosen = map { $$numbers[spread(scalar @$numbers, $picks, $_)] } 0 .. $picks - 1 if $picks > 0;
    for my $n (@chosen) {
        my ($id, $word) = @$n;
        my @ways = spellingsOf($word);
        if ($allSpellings) { print "$id:spell-$_\n" for @ways; next }
        print "$id:spell-$ways[$turn++ % @ways]\n";
    }
}

# The start of the run, (year, month, day, hour) from [model_time].
sub modelStart {
    my $text = shift;
    my ($body) = $text =~ /^\[model_time\][^\n]*\n((?:[^[][^\n]*\n?)*)/m or return ();
    my @values = map { /^\s*(-?\d+)/ ? $1 : () } grep { !/^\s*#/ } split /\n/, $body;
    return @values >= 4 ? @values[3, 2, 1, 0] : ();
}

open my $models, "<", $list or die "$list: $!";
while (<$models>) {
    chomp;
    my ($model, $control) = split /\t/;
    my $dir = dirname($control);
    my $controlText = SweepMutants::slurp($control);
    (my $controlName = $control) =~ s{^\Q$dir\E/}{};

    # 1. Number spellings in the control file.
    sectionMutants(@$_) for controlSections($control, "$model:$controlName", $filter);

    # 2. The other input files, each file of the same content once.
    my @start = modelStart($controlText);
    my @files;
    find({ no_chdir => 1, wanted => sub {
        push @files, substr($_, length($dir) + 1) if -f $_ && $_ ne $control;
    } }, $dir);
    for my $file (sort @files) {
        next if $file =~ m{^(flumo\.args|\.sweep-copied)$|(^|/)\.};
        my $path = "$dir/$file";
        my $kind = fileKind($path, 0) or next;
        my $text = SweepMutants::slurp($path);
        next if !$every && $seen{"file\0" . md5_hex($text)}++;
        my $at = "$model:$file";
        if ($kind eq "grid") {
            my ($line, $column) = gridCells($text) or next;
            fileMutants(map { "$at:$line:$column:cell=$_" } @kGridValues);
        } elsif ($kind eq "dated") {
            # the third row of the run (the third of the file when the file
            # starts later or the model time is unknown)
            my @rows = datedRows($text);
            my @lines = split /^/, $text;
            my $first = 0;
            if (@start) {
                my $key = sprintf "%04d%02d%02d%02d", @start;
                for my $r (0 .. $#rows) {
                    my @d = $lines[$rows[$r] - 1] =~ /^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)/;
                    if (sprintf("%04d%02d%02d%02d", @d) ge $key) { $first = $r; last }
                }
            }
            my $r = $first + 2 < @rows - 1 ? $first + 2 : @rows > 3 ? @rows - 2 : 1;
            my $line = $rows[$r];
            # the row, and its first value in every spelling
            my @words;
            push @words, substr($&, length $1) while $lines[$line - 1] =~ /$SweepMutants::kNumber/g;
            fileMutants((map { "$at:$line:0:$_" } @kDatedOps),
                        map { "$at:$line:5:spell-$_" } @words >= 5 ? spellingsOf($words[4]) : ());
        } else {
            my @ids = map { "$at:0:0:cut=$_" } 1 .. $SweepMutants::kCutSeeds;
            # a word in place of the value of lines spread over the file
            my @lines = split /^/, $text;
            my @values = grep { $lines[$_ - 1] =~ /^\s*-?(?:\d|\.\d)/ } 1 .. @lines;
            my $n = $SweepMutants::kStorageWords < @values ? $SweepMutants::kStorageWords : @values;
            for my $j (0 .. $n - 1) {
                my $line = $values[int(($j + 0.5) * @values / $n)];
                push @ids, "$at:$line:1:word";
            }
            fileMutants(@ids);
        }
    }
}
