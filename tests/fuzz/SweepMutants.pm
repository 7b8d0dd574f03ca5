# The mutants of the sweeps: the numbers of a control file's sections (both
# sweeps), and the mutations of the input sweep (see sweep-inputs.sh): which
# files of a model are station or dated files, grids or storage content
# files, which mutations each kind gets, and how a mutation changes a file.
# Used by the scripts, which list the mutants, and by sweep-run.pl, which
# makes and runs one of them.
#
# A mutant's id is MODEL:FILE:LINE:K:OP (FILE relative to the model's
# folder; LINE and K 0 where the mutation needs no place):
#   spell-NAME   the K-th number of line LINE spelled as NAME says (below)
#   drop, dup, swap, feb30, month13
#                dated row LINE left out, written twice, swapped with the
#                next dated row, dated 30 February of its year, dated in
#                month 13
#   cell=VALUE   the grid cell of line LINE, column K (both counted in the
#                file: header lines are lines) set to VALUE
#   cut=SEED     the file cut at a byte chosen by SEED (reproducible)
#   word         the K-th number of line LINE replaced by a word
#   drop-before, dup-before, drop-after, dup-after
#                dated row LINE, before the start row or after the end row
#                of the run, left out or written twice
#   hole         the grid cell of line LINE, column K set to the grid's
#                nodata value
#   twice        the entry of a table or list that starts on line LINE of
#                the control file written twice; the count on line K (0:
#                none) one higher
#   expr=TEXT    the K-th user expression of line LINE replaced by TEXT
#   hdr-drop=KEY, hdr-rename=KEY, hdr-centre
#                the grid header line of keyword KEY left out, or its
#                keyword spelled KEY followed by "x"; the lower-left corner
#                given as the centre of the corner cell (xllcenter,
#                yllcenter, half a cell further)
#   bom          a UTF-8 byte-order mark in front of the file
#   step-x24, step-div24
#                the time step on line LINE of the control file (its first
#                number) times 24 or divided by 24
#   lines-note, lines-code, lines-dash, lines-tabs, lines-empty,
#   lines-crlf, lines-comment
#                the control file as people write it (see rewriteLines):
#                free text after every value line ("note on this line",
#                "code 1 = grassland [h]", "-- in K per metre"), a tab for
#                every run of blanks, an empty line before every value line
#                where its section goes on; every line ended by CR LF, a
#                comment line before every line (see rewriteWholeLines)
package SweepMutants;
use strict;
use warnings;
use Exporter 'import';
use Digest::MD5 ();
our @EXPORT_OK = qw(slurp controlSections spread %kSpellings @kSpellOrder @kGridValues @kDatedOps $kCutSeeds
                    spellingsOf spell sameValue fileKind datedRows gridCells
                    cutPosition applyMutation kindOf expectedEnding gridHeader
                    @kFormulas @kTableSections @kStepSections @kLineForms);

# A number word, the sweeps' pattern (see sweep-common.sh); $1 is what
# stands before it.
die "SWEEP_NUMBER is not set\n" unless defined $ENV{SWEEP_NUMBER};
our $kNumber = qr/$ENV{SWEEP_NUMBER}/;
# A strict decimal number (what a reader must take as a whole).
my $kStrictNumber = qr/^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$/;

# The spellings of a number word W, each made from W so that a reader that
# takes the leading characters gets another value than W where it can:
#   comma    decimal comma ("1,5"; "2,012" for 2012; "7,5" for 7)
#   letterO  a zero typed as the letter O ("2O12"; the last digit otherwise)
#   letters  letters after the number ("12abc")
#   hex      a hexadecimal form ("0x12" for 12; "0x10" otherwise)
#   exp      an exponent without digits ("12e")
#   dot      a lone point
#   huge     a number beyond the range of a double ("1e400")
#   empty    no word at all
#   minus0   "-0" for a zero (the same value)
#   point0   "12.0" for 12, "0.350" for 0.35 (the same value; an integer key
#            may refuse it)
#   half     "0.5" for an integer word (another value: an integer key must
#            refuse it, a real key may take it)
our @kSpellOrder = qw(comma letterO letters hex exp dot huge empty minus0 point0 half);
our %kSpellings = map { $_ => 1 } @kSpellOrder;

# The sections of a control file, in order: [name, text, numbers] for each,
# the text without comment lines, the numbers as [ID, word] with ID
# "PREFIX:LINE:K" (the K-th number of line LINE).  Lines before the first
# section, comment lines ("#" or "$" first) and, with FILTER, the lines of
# sections whose name does not match hold no numbers.
sub controlSections {
    my ($control, $prefix, $filter) = @_;
    open my $in, "<", $control or die "$control: $!";
    my @sections;
    while (<$in>) {
        if (/^\[([^]]*)\]/) {
            push @sections, [$1, "", []];
            next;
        }
        next if /^\s*[#\$]/ || !@sections;
        my $section = $sections[-1];
        next if $filter ne "" && $$section[0] !~ /$filter/;
        $$section[1] .= $_;
        my $k = 0;
        push @{$$section[2]}, ["$prefix:$.:" . ++$k, substr($&, length $1)] while /$kNumber/g;
    }
    return @sections;
}

# The K-th of PICKS items spread evenly over N (in turn when N is smaller).
sub spread {
    my ($n, $picks, $k) = @_;
    return $n > $picks ? int(($k + 0.5) * $n / $picks) : $k % $n;
}

sub isInteger { return $_[0] =~ /^-?\d+$/ }

# The spellings that apply to the word W (minus0 only to a zero, point0 not
# to a word with an exponent, half only to an integer other than 0).
sub spellingsOf {
    my $word = shift;
    return grep {
        $_ eq "minus0" ? ($word =~ $kStrictNumber && $word == 0 && $word !~ /^-/)
      : $_ eq "point0" ? $word !~ /[eE]/
      : $_ eq "half"   ? (isInteger($word) && $word != 0)
      : 1
    } @kSpellOrder;
}

sub spell {
    my ($word, $how) = @_;
    my ($sign, $digits) = $word =~ /^(-?)(.*)$/;
    if ($how eq "comma") {
        return $word =~ tr/./,/r if $word =~ /\./;
        return $word =~ s/^(-?\d)(\d)/$1,$2/r if $word =~ /^-?\d\d/;
        return "$word,5";
    }
    if ($how eq "letterO") {
        return $word =~ s/^(-?\d[^0]*)0/$1O/r if $word =~ /^-?\d[^0]*0/;
        return $word =~ s/\d(\D*)$/O$1/r;
    }
    return "${word}abc" if $how eq "letters";
    return $sign . "0x" . ($digits =~ /^\d+$/ ? $digits : "10") if $how eq "hex";
    return ($word =~ s/[eE][-+]?\d+$//r) . "e" if $how eq "exp";
    return "." if $how eq "dot";
    return "1e400" if $how eq "huge";
    return "" if $how eq "empty";
    return "-0" if $how eq "minus0";
    if ($how eq "point0") { return $word =~ /\./ ? "${word}0" : "$word.0" }
    return "0.5" if $how eq "half";
    die "unknown spelling $how\n";
}

# Whether the spelling is a number of the same value as the word: a run that
# takes it must write what the unchanged model writes.
sub sameValue {
    my ($word, $spelled) = @_;
    return $spelled =~ $kStrictNumber && $word =~ $kStrictNumber && $spelled == $word ? 1 : 0;
}

# ---------------------------------------------------------------- files
sub slurp {
    my $file = shift;
    open my $h, "<", $file or return "";
    local $/;
    my $text = <$h>;
    return $text // "";
}

# A dated row: year, month, day and hour as its first four words.
my $kDatedRow = qr/^\s*\d{4}\s+\d{1,2}\s+\d{1,2}\s+\d{1,2}(?:\s|$)/;

# The kind of a model's input file: "grid" (an ASCII grid, its header first),
# "dated" (three dated rows or more), "storage" (sections in brackets, not
# the control file) or "" (none of these).
sub fileKind {
    my ($path, $isControl) = @_;
    return "" if $isControl || -s $path > 64 << 20 || -B $path;
    open my $h, "<", $path or return "";
    my $first = <$h> // "";
    return "grid" if $first =~ /^\s*ncols\s/i;
    my ($dated, $sections, $lines) = (0, 0, 0);
    seek $h, 0, 0;
    while (<$h>) {
        ++$dated if /$kDatedRow/;
        ++$sections if /^\[[A-Za-z_]\w*\]/;
        last if ++$lines > 200000;
    }
    return "dated" if $dated >= 3;
    return "storage" if $sections >= 1;
    return "";
}

# The line numbers (from 1) of the dated rows of a file's text.
sub datedRows {
    my @lines = split /^/, shift;
    return grep { $lines[$_ - 1] =~ $kDatedRow } 1 .. @lines;
}

# The grid cell in the middle of the valid cells of an ASCII grid's text:
# (line, column), both from 1; () when the grid holds no valid cell.
sub gridCells {
    my @lines = split /^/, shift;
    my $nodata = "-9999";
    my @cells;
    for my $i (0 .. $#lines) {
        my $l = $lines[$i];
        if ($l =~ /^\s*([A-Za-z_]+)\s+(\S+)/) {
            $nodata = $2 if lc($1) eq "nodata_value";
            next;
        }
        my @words = split ' ', $l;
        for my $j (0 .. $#words) {
            push @cells, [$i + 1, $j + 1] if $words[$j] ne $nodata && !($words[$j] =~ $kStrictNumber && $nodata =~ $kStrictNumber && $words[$j] == $nodata);
        }
    }
    return () unless @cells;
    return @{$cells[int(@cells / 2)]};
}

# The byte at which cut=SEED cuts a file of SIZE bytes: 1 .. SIZE-1, from the
# MD5 of the seed (the same on every machine).
sub cutPosition {
    my ($seed, $size) = @_;
    return 0 if $size < 2;
    return 1 + hex(substr(Digest::MD5::md5_hex("cut $seed"), 0, 8)) % ($size - 1);
}

# The header of an ASCII grid's text: [line, keyword as written, value] for
# each header line, in order.
sub gridHeader {
    my @lines = split /^/, shift;
    my @header;
    for my $i (0 .. $#lines) {
        last unless $lines[$i] =~ /^\s*([A-Za-z_]+)\s+(\S+)/;
        push @header, [$i + 1, $1, $2];
    }
    return @header;
}

# The entry of a table or list that starts on line (index) i: the line
# alone, or up to the line that closes the brace it opens.
sub entryEnd {
    my ($lines, $i) = @_;
    my $depth = 0;
    for my $j ($i .. $#$lines) {
        $depth += () = $$lines[$j] =~ /\{/g;
        $depth -= () = $$lines[$j] =~ /\}/g;
        return $j if $depth <= 0;
    }
    return $#$lines;
}

# Applies the mutation to the file's text; returns the new text and whether
# the mutant has the same value as the original (1) or not (0).
sub applyMutation {
    my ($text, $line, $k, $op) = @_;
    return ("\xEF\xBB\xBF$text", 0) if $op eq "bom";
    return (rewriteLines($text, $1), 0) if $op =~ /^lines-(\w+)$/;
    my @lines = split /^/, $text;
    my $same = 0;
    die "line $line beyond the file\n" if $line > @lines;
    if ($op =~ /^(drop|dup)-(before|after)$/) {
        $op = $1;
    } elsif ($op eq "hole") {
        my ($nodata) = map { $$_[2] } grep { lc($$_[1]) eq "nodata_value" } gridHeader($text);
        $op = "cell=" . ($nodata // "-9999");
    } elsif ($op eq "twice") {
        my $i = $line - 1;
        my $end = entryEnd(\@lines, $i);
        splice @lines, $end + 1, 0, @lines[$i .. $end];
        if ($k > 0) {
            $lines[$k - 1] =~ s/^(\s*)(\d+)/$1 . ($2 + 1)/e or die "no count on line $k\n";
        }
        return (join("", @lines), 0);
    } elsif ($op =~ /^expr=(.*)$/) {
        my $formula = $1;
        my $n = 0;
        $lines[$line - 1] =~ s{(\b[A-Za-z]\w*\s*=)([^;=][^;]*)}{ ++$n == $k ? "$1 $formula" : $& }ge;
        die "no expression $k on line $line\n" if $n < $k;
        return (join("", @lines), 0);
    } elsif ($op =~ /^hdr-(drop|rename)=(\w+)$/) {
        my ($how, $key) = ($1, $2);
        my ($entry) = grep { lc($$_[1]) eq $key } gridHeader($text);
        die "no header keyword $key\n" unless $entry;
        my $i = $$entry[0] - 1;
        if ($how eq "drop") { splice @lines, $i, 1 }
        else { $lines[$i] =~ s/^(\s*)([A-Za-z_]+)/$1$2x/ }
        return (join("", @lines), 0);
    } elsif ($op eq "hdr-centre") {
        my %value = map { lc($$_[1]) => [$$_[0], $$_[2]] } gridHeader($text);
        die "no corner and cell size\n" unless $value{xllcorner} && $value{yllcorner} && $value{cellsize};
        my $half = $value{cellsize}[1] / 2;
        for my $axis ("x", "y") {
            my ($at, $corner) = @{$value{"${axis}llcorner"}};
            $lines[$at - 1] = sprintf "%sllcenter %.15g\n", $axis, $corner + $half;
        }
        return (join("", @lines), 0);
    } elsif ($op =~ /^step-(x24|div24)$/) {
        my $times = $1 eq "x24";
        $lines[$line - 1] =~ s{$kNumber}{ $1 . sprintf("%.15g", $times ? substr($&, length $1) * 24 : substr($&, length $1) / 24) }e
            or die "no time step on line $line\n";
        return (join("", @lines), 0);
    }
    if ($op =~ /^spell-(\w+)$/) {
        my $how = $1;
        my $n = 0;
        $lines[$line - 1] =~ s{$kNumber}{
            my ($before, $word) = ($1, substr($&, length $1));
            if (++$n == $k) { my $new = spell($word, $how); $same = sameValue($word, $new); "$before$new" }
            else { $& }
        }ge;
        die "no number $k on line $line\n" if $n < $k;
    } elsif ($op eq "word") {
        my $n = 0;
        $lines[$line - 1] =~ s{$kNumber}{ ++$n == $k ? "${1}abc" : $& }ge;
        die "no number $k on line $line\n" if $n < $k;
    } elsif ($op =~ /^(drop|dup|swap|feb30|month13)$/) {
        my @rows = grep { $_ >= $line } datedRows($text);
        die "line $line is no dated row\n" unless @rows && $rows[0] == $line;
        my $i = $line - 1;
        if ($op eq "drop") { splice @lines, $i, 1 }
        elsif ($op eq "dup") { splice @lines, $i, 0, $lines[$i] }
        elsif ($op eq "swap") {
            die "no dated row after line $line\n" if @rows < 2;
            @lines[$i, $rows[1] - 1] = @lines[$rows[1] - 1, $i];
        } elsif ($op eq "feb30") { $lines[$i] =~ s/^(\s*\d{4}\s+)\d{1,2}(\s+)\d{1,2}/${1}2${2}30/ }
        else { $lines[$i] =~ s/^(\s*\d{4}\s+)\d{1,2}/${1}13/ }
    } elsif ($op =~ /^cell=(.*)$/) {
        my $value = $1;
        my $j = 0;
        $lines[$line - 1] =~ s{(\S+)}{ ++$j == $k ? $value : $1 }ge;
        die "no cell $k on line $line\n" if $j < $k;
    } elsif ($op =~ /^cut=(\d+)$/) {
        return (substr($text, 0, cutPosition($1, length $text)), 0);
    } else {
        die "unknown mutation $op\n";
    }
    return (join("", @lines), $same);
}

# The kind of a mutation: a group of mutants that the CI slice leaves out or
# runs as a whole (see --skip-kinds of sweep-inputs.sh).
sub kindOf {
    my $op = shift;
    return "spell" if $op =~ /^spell-/;
    return "outside-period" if $op =~ /^(drop|dup)-(before|after)$/;
    return "dated" if $op =~ /^(drop|dup|swap|feb30|month13)$/;
    return "cell" if $op =~ /^cell=/;
    return "cut" if $op =~ /^cut=/;
    return "word" if $op eq "word";
    return "nodata-hole" if $op eq "hole";
    return "twice" if $op eq "twice";
    return "formula" if $op =~ /^expr=/;
    return "header" if $op =~ /^hdr-/;
    return "bom" if $op eq "bom";
    return "timestep" if $op =~ /^step-/;
    return "lines" if $op =~ /^lines-/;
    die "unknown mutation $op\n";
}

# How a run of the mutation must end (sweep-run.pl classes it so):
#   same           status 0 and the outputs of the unchanged model: rows
#                  outside the simulation period, a corner given as a centre,
#                  the control file rewritten as people write it
#   same-or-fatal  those outputs, or a FATAL: the kinds before these, a
#                  byte-order mark, which is no part of a file's text, and a
#                  header keyword missing or unknown (a grid the run reads is
#                  refused; one it never reads, such as a grid of a list row
#                  before the start, leaves the outputs as they were)
#   fatal          a FATAL: a code or name given twice
#   sound          status 0 and finite outputs, changed or not, or a FATAL:
#                  a nodata cell (filled, or refused), a formula that gives
#                  no number, a header without its optional nodata line, a
#                  time step that differs from the other parts'
sub expectedEnding {
    my $op = shift;
    return "same" if $op =~ /^(drop|dup)-(before|after)$/ || $op eq "hdr-centre" || $op =~ /^lines-/;
    return "sound" if $op =~ /^(hole|expr=.*|hdr-drop=nodata_value|step-.*)$/;
    return "fatal" if $op eq "twice";
    return "same-or-fatal";
}

# The forms of a control file as people write it (see rewriteLines and
# rewriteWholeLines).
our @kLineForms = qw(note code dash tabs empty crlf comment);
my %kLineComments = (note => "   note on this line", code => "   code 1 = grassland [h]",
                     dash => " -- in K per metre");
# The lines of the lists that an empty line ends: an option line of
# [output_interval], a line of a routing description.  An empty line before
# one of them would cut the list short, which the program refuses.
my $kListLine = qr/^\s*(?:WriteAsciiGrids|WriteDoubleGrids|DefaultOutputDirectory|InitialStateDirectory|TG|OL|SP|ZL|AL|SUMTRIB)\b/;

# The control file's text with every value line rewritten in the form
# FORM (one of @kLineForms): comment lines, headers, symbol definitions and
# empty lines are kept as they are, and so are the lines of a user
# expression block ("{" ... "}"), whose text runs to its ";".  A byte-order
# mark stays in front of the file, where alone it is one.
sub rewriteLines {
    my ($text, $form) = @_;
    die "unknown form of lines $form\n" unless grep { $_ eq $form } @kLineForms;
    my $mark = $text =~ s/^\xEF\xBB\xBF// ? "\xEF\xBB\xBF" : "";
    return $mark . rewriteWholeLines($text, $form) if $form =~ /^(crlf|comment)$/;
    my ($out, $depth) = ($mark, 0);
    for my $line (split /^/, $text) {
        my ($body, $end) = $line =~ /^(.*?)(\r?\n?)$/s;
        my $kept = $body !~ /\S/ || $body =~ /^\s*[#\[\$]/ || $depth > 0 || $body =~ /[{}]/;
        $depth += () = $body =~ /\{/g;
        $depth -= () = $body =~ /\}/g;
        if ($kept) { $out .= $line; next }
        if ($form eq "tabs") { $body =~ s/ +/\t/g }
        elsif ($form eq "empty") { $out .= "\n" unless $body =~ $kListLine }
        else { $body .= $kLineComments{$form} }
        $out .= $body . $end;
    }
    return $out;
}

# The comment lines of the form "comment", in turn: a "#" in the first
# column, indented by blanks or a tab, alone, and holding what the readers
# of values take for a header, a key or a list line.  A comment line is no
# line of any section, so it may stand anywhere: between sections, before a
# header, among a table's entries, inside the lists that an empty line ends
# and inside a user expression block.
my @kCommentLines = ("# note on the next line", "   # indented note", "#", "\t# after a tab",
                     "# [h] code 1 = grassland", "  #OL 1 (L=1000) ZL 2 = 0.5");

# The control file's text with the whole lines rewritten in the form FORM:
#   crlf     every line ended by CR LF (a last line without a line end keeps
#            none)
#   comment  a comment line (@kCommentLines in turn) before every line, with
#            that line's end, and one at the end of the file (after a line
#            end given to a last line without one)
sub rewriteWholeLines {
    my ($text, $form) = @_;
    if ($form eq "crlf") {
        $text =~ s/\r?\n/\r\n/g;
        return $text;
    }
    my ($out, $turn) = ("", 0);
    for my $line (split /^/, $text) {
        my ($end) = $line =~ /(\r?\n)$/;
        $out .= $kCommentLines[$turn++ % @kCommentLines] . ($end // "\n") . $line;
    }
    $out .= "\n" if $out =~ /[^\n]\z/;
    return $out . $kCommentLines[$turn % @kCommentLines] . "\n";
}

# The formulas a user expression is replaced by, the sections whose entries
# may not repeat a code or name, and the sections of the parts with a time
# step (on line 2, below the switch on line 1).
our @kFormulas = ("0/0", "1/0", "LOG(0)");
our @kTableSections = qw(landuse_table soil_table multilayer_landuse irrigation_table
                         standard_grids meteo_names);
our @kStepSections = qw(radiation_correction RegionalSuperposition evapotranspiration snow_model
                        interception_model SiltingUpModel unsatzon_model SurfaceRoutingModel
                        irrigation groundwater_flow routing_model special_output);

# The mutations of the files other than the control file, and how many.
our @kGridValues = qw(nan 1e308 -1e308 -3.4e38 -32768);
our @kDatedOps = qw(drop dup swap feb30 month13);
our $kCutSeeds = 4;
our $kStorageWords = 4;

1;
