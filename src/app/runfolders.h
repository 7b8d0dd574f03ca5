#pragma once
// The output folders of the control files of one command line.  Two runs of
// one call that write into one folder would replace each other's tables and
// storage content file, and leave one run's dated grids beside the other's:
// the command-line check refuses such a call before the first run.
#include <string>

class cDiagStream;

// The output folder of a control file as its run will take it (its
// "DefaultOutputDirectory", symbols replaced), "." when it names none.
// Reads only the model-wide settings and writes nothing; known is false when
// they cannot be read (the run itself will report why).
std::string OutputFolderOf(const char* controlFile, bool& known);

// Ends the program with a FATAL naming both control files and the folder
// when two control files among argv[1..argc-1] (options skipped by isOption)
// write into one folder (the same control file twice included).
void CheckOutputFolders(cDiagStream& diag, int argc, char** argv,
                        bool (*isOption)(const char*));
