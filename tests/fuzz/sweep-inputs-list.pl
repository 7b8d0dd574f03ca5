#!/usr/bin/env perl
# The mutants of the input sweep (see sweep-inputs.sh, which calls it), one
# id a line (see SweepMutants.pm), in the order of the models given.
#   sweep-inputs-list.pl CONTROLS SECTIONS PER-SECTION EVERY ALL-SPELLINGS PER-FILE [SKIP-KINDS]
# CONTROLS: lines "model<TAB>control file path"; SECTIONS: a pattern of the
# control-file sections to mutate ("" all); PER-SECTION: 0, or N numbers of
# each section; EVERY: 1 to mutate a section or file also when a model
# before holds it alike; ALL-SPELLINGS: 1 for every spelling of every
# number (else one a number, in turn); PER-FILE: 0, or N mutants of each
# other file (spread over its mutations, shifted by one from file to file);
# the same N of each group of the later kinds (rows outside the period, holes,
# codes twice, formulas, headers, byte-order marks, time steps), counted
# apart so that the earlier kinds keep their choice.  SKIP-KINDS: a file of
# kinds (see kindOf in SweepMutants.pm, one a line, "#" a comment) whose
# mutants are left out.
use strict;
use warnings;
use File::Basename qw(dirname basename);
use File::Find;
use Digest::MD5 qw(md5_hex);
use lib dirname(__FILE__);
use SweepMutants qw(controlSections spread @kSpellOrder @kGridValues @kDatedOps spellingsOf fileKind datedRows gridCells
                    kindOf gridHeader @kFormulas @kTableSections @kStepSections @kLineForms);

my ($list, $filter, $picks, $every, $allSpellings, $filePicks, $skipKinds) = @ARGV;
my (%seen, $turn, $files, $groups);
$turn = $files = $groups = 0;
my %skipped;
if (defined $skipKinds && $skipKinds ne "") {
    for (split /\n/, SweepMutants::slurp($skipKinds)) {
        s/#.*//;
        $skipped{$1} = 1 if /^\s*(\S+)/;
    }
}

# The ids of the mutants whose kind is not left out.
sub kept { return grep { my @f = split /:/, $_, 5; !$skipped{kindOf($f[4])} } @_ }

# All or N of the ids, spread over them and shifted by counter.
sub pick {
    my ($counter, @ids) = @_;
    return @ids unless $filePicks > 0 && $filePicks < @ids;
    return map { $ids[(int(($_ + 0.5) * @ids / $filePicks) + $counter) % @ids] } 0 .. $filePicks - 1;
}

# The mutants of one input file, all or PER-FILE of them.
sub fileMutants {
    my @ids = @_;
    return unless @ids;
    @ids = pick($files++, @ids);
    print "$_\n" for kept(@ids);
}

# A group of mutants of the later kinds, all or PER-FILE of them.
sub groupMutants {
    my @ids = kept(@_);
    return unless @ids;
    print "$_\n" for pick($groups++, @ids);
}

# The control file's mutants of the later kinds: a byte-order mark; every
# table and list with its first entry twice; every part that is on with its
# time step times and divided by 24; every user expression as each formula;
# the whole file in every form people write it in (all of them, whatever
# PER-FILE: each form is its own rule of reading).
sub controlMutants {
    my ($at, $text) = @_;
    print "$_\n" for kept(map { "$at:0:0:lines-$_" } @kLineForms);
    my @lines = split /^/, $text;
    my (%first, %section, @blocks);
    my $name = "";
    my $inBlock = 0;
    for my $i (0 .. $#lines) {
        my $l = $lines[$i];
        if ($l =~ /^\[([^]]*)\]/) { $name = $1; $inBlock = 0; next }
        next if $l =~ /^\s*[#\$]/ || $l !~ /\S/ || $name eq "";
        push @{$section{$name}}, $i + 1;
        # user expressions: NAME = ... up to ";" in a SiltingUpExpressions block
        $inBlock = 1 if $l =~ /^SiltingUpExpressions/;
        if ($inBlock) {
            my $k = 0;
            while ($l =~ /\b[A-Za-z]\w*\s*=[^;=][^;]*/g) {
                ++$k;
                push @blocks, map { "$at:" . ($i + 1) . ":$k:expr=$_" } @kFormulas;
            }
            $inBlock = 0 if $l =~ /\}/;
        }
    }
    groupMutants("$at:0:0:bom");
    for my $table (@kTableSections) {
        my @at = @{$section{$table} // []};
        next if !@at || (!$every && $seen{"twice\0$table\0" . join "", map { $lines[$_ - 1] } @at}++);
        if ($table eq "meteo_names") {
            my ($count) = @{$section{meteo_data_count} // []};
            groupMutants("$at:$at[0]:" . ($count // 0) . ":twice") if $count && $lines[$count - 1] =~ /^\s*[1-9]/;
            next;
        }
        # the count, then the entries
        next unless @at >= 2 && $lines[$at[0] - 1] =~ /^\s*[1-9]\d*(\s|$)/;
        groupMutants("$at:$at[1]:$at[0]:twice");
    }
    for my $part (@kStepSections) {
        my @at = @{$section{$part} // []};
        next if @at < 2 || $lines[$at[0] - 1] !~ /^\s*(-?\d+)/ || $1 == 0;
        next if !$every && $seen{"step\0$part\0" . join "", map { $lines[$_ - 1] } @at}++;
        next unless $lines[$at[1] - 1] =~ /^\s*\d/;
        groupMutants(map { "$at:$at[1]:1:step-$_" } qw(x24 div24));
    }
    groupMutants(@blocks) if @blocks && ($every || !$seen{"formulas\0" . join "", @blocks}++);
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

# The start and the end of the run, (year, month, day, hour) from
# [model_time].
sub modelTime {
    my $text = shift;
    my ($body) = $text =~ /^\[model_time\][^\n]*\n((?:[^[][^\n]*\n?)*)/m or return ();
    return map { /^\s*(-?\d+)/ ? $1 : () } grep { !/^\s*#/ } split /\n/, $body;
}
sub modelStart { my @v = modelTime(shift); return @v >= 4 ? @v[3, 2, 1, 0] : () }
sub modelEnd { my @v = modelTime(shift); return @v >= 8 ? @v[7, 6, 5, 4] : () }

# A dated row's date as a key that sorts as the dates do.
sub rowKey { my @d = $_[0] =~ /^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)/; return sprintf "%04d%02d%02d%02d", @d }

# The rows of a dated file outside the run's period: the middle one of the
# rows before the start row and of the rows after the end row, left out and
# written twice.
sub outsideMutants {
    my ($at, $text, $start, $end) = @_;
    return () unless @$start && @$end;
    my @rows = datedRows($text);
    my @lines = split /^/, $text;
    my $startKey = sprintf "%04d%02d%02d%02d", @$start;
    my $endKey = sprintf "%04d%02d%02d%02d", @$end;
    my ($first) = grep { rowKey($lines[$rows[$_] - 1]) ge $startKey } 0 .. $#rows;
    my ($last) = grep { rowKey($lines[$rows[$_] - 1]) ge $endKey } 0 .. $#rows;
    my @ids;
    if (defined $first && $first >= 1) {
        my $line = $rows[int(($first - 1) / 2)];
        push @ids, map { "$at:$line:0:$_-before" } qw(drop dup);
    }
    if (defined $last && $last < $#rows) {
        my $line = $rows[$last + 1 + int(($#rows - $last - 1) / 2)];
        push @ids, map { "$at:$line:0:$_-after" } qw(drop dup);
    }
    return @ids;
}

open my $models, "<", $list or die "$list: $!";
while (<$models>) {
    chomp;
    my ($model, $control) = split /\t/;
    my $dir = dirname($control);
    my $controlText = SweepMutants::slurp($control);
    (my $controlName = $control) =~ s{^\Q$dir\E/}{};

    # 1. Number spellings in the control file; the control file's mutants
    #    of the later kinds.
    sectionMutants(@$_) for controlSections($control, "$model:$controlName", $filter);
    controlMutants("$model:$controlName", $controlText);

    # 2. The other input files, each file of the same content once.
    my @start = modelStart($controlText);
    my @end = modelEnd($controlText);
    my @files;
    find({ no_chdir => 1, wanted => sub {
        push @files, substr($_, length($dir) + 1) if -f $_ && $_ ne $control;
    } }, $dir);
    # The texts that name the files the model reads: the control file and
    # the files it names (grid lists, station files).  A hole or a header
    # fault in a grid no text names (a file left beside the model, such as
    # the example's flow directions) cannot change the run.
    my @namingTexts = ($controlText);
    for my $file (@files) {
        push @namingTexts, SweepMutants::slurp("$dir/$file")
            if index($controlText, basename($file)) >= 0 && (fileKind("$dir/$file", 0) // "") ne "grid";
    }
    my $isNamed = sub { my $name = basename($_[0]); return grep { index($_, $name) >= 0 } @namingTexts };
    for my $file (sort @files) {
        next if $file =~ m{^(flumo\.args|\.sweep-copied)$|(^|/)\.};
        my $path = "$dir/$file";
        my $kind = fileKind($path, 0) or next;
        my $text = SweepMutants::slurp($path);
        next if !$every && $seen{"file\0" . md5_hex($text)}++;
        my $at = "$model:$file";
        groupMutants("$at:0:0:bom");
        if ($kind eq "grid") {
            my ($line, $column) = gridCells($text) or next;
            fileMutants(map { "$at:$line:$column:cell=$_" } @kGridValues);
            next unless $isNamed->($file);
            groupMutants("$at:$line:$column:hole");
            my @keys = map { lc $$_[1] } gridHeader($text);
            my %has = map { $_ => 1 } @keys;
            groupMutants((map { ("$at:0:0:hdr-drop=$_", "$at:0:0:hdr-rename=$_") } @keys),
                         $has{xllcorner} && $has{yllcorner} ? "$at:0:0:hdr-centre" : ());
        } elsif ($kind eq "dated") {
            groupMutants(outsideMutants($at, $text, \@start, \@end));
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
