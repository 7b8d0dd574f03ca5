#!/usr/bin/env perl
# The mutants of the input sweep (see sweep-inputs.sh, which calls it), one
# id a line (see SweepInputs.pm), in the order of the models given.
#   sweep-inputs-list.pl CONTROLS SECTIONS PER-SECTION EVERY ALL-SPELLINGS
# CONTROLS: lines "model<TAB>control file path"; SECTIONS: a pattern of the
# control-file sections to mutate ("" all); PER-SECTION: 0, or N numbers of
# each section; EVERY: 1 to mutate a section or file also when a model
# before holds it alike; ALL-SPELLINGS: 1 for every spelling of every
# number (else one a number, in turn).
use strict;
use warnings;
use File::Basename qw(dirname);
use File::Find;
use Digest::MD5 qw(md5_hex);
use lib dirname(__FILE__);
use SweepInputs qw(@kSpellOrder @kGridValues @kDatedOps spellingsOf fileKind datedRows gridCells);

my ($list, $filter, $picks, $every, $allSpellings) = @ARGV;
my (%seen, $turn, $groups);
$turn = $groups = 0;

# The control file: every number of every section (a section alike in a
# model before only there), one spelling each in turn or all of them.
sub sectionMutants {
    my ($name, $numbers, $text) = @_;
    return unless @$numbers;
    return if !$every && $seen{"section\0$name\0$text"}++;
    my @chosen = @$numbers;
    if ($picks > 0) {
        @chosen = map { $$numbers[@$numbers > $picks ? int(($_ + 0.5) * @$numbers / $picks) : $_ % @$numbers] }
                  0 .. ($picks < @$numbers ? $picks : scalar @$numbers) - 1;
    }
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
    my $controlText = SweepInputs::slurp($control);
    (my $controlName = $control) =~ s{^\Q$dir\E/}{};

    # 1. Number spellings in the control file.
    {
        my ($section, @numbers, $text);
        my @lines = split /^/, $controlText;
        for my $i (0 .. $#lines) {
            local $_ = $lines[$i];
            if (/^\[([^]]*)\]/) {
                sectionMutants($section, \@numbers, $text) if defined $section;
                ($section, $text, @numbers) = ($1, "");
                next;
            }
            next if /^\s*[#\$]/ || !defined $section;
            next if $filter ne "" && $section !~ /$filter/;
            $text .= $_;
            my $k = 0;
            while (/$SweepInputs::kNumber/g) {
                ++$k;
                push @numbers, ["$model:$controlName:" . ($i + 1) . ":$k", substr($&, length $1)];
            }
        }
        sectionMutants($section, \@numbers, $text) if defined $section;
    }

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
        my $text = SweepInputs::slurp($path);
        next if !$every && $seen{"file\0" . md5_hex($text)}++;
        my $at = "$model:$file";
        if ($kind eq "grid") {
            my ($line, $column) = gridCells($text) or next;
            print "$at:$line:$column:cell=$_\n" for @kGridValues;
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
            print "$at:$line:0:$_\n" for @kDatedOps;
            # the first value of the row, in every spelling
            my @words;
            push @words, substr($&, length $1) while $lines[$line - 1] =~ /$SweepInputs::kNumber/g;
            print "$at:$line:5:spell-$_\n" for @words >= 5 ? spellingsOf($words[4]) : ();
        } else {
            print "$at:0:0:cut=$_\n" for 1 .. $SweepInputs::kCutSeeds;
            # a word in place of the value of lines spread over the file
            my @lines = split /^/, $text;
            my @values = grep { $lines[$_ - 1] =~ /^\s*-?(?:\d|\.\d)/ } 1 .. @lines;
            my $n = $SweepInputs::kStorageWords < @values ? $SweepInputs::kStorageWords : @values;
            for my $j (0 .. $n - 1) {
                my $line = $values[int(($j + 0.5) * @values / $n)];
                print "$at:$line:1:word\n";
            }
        }
    }
}
