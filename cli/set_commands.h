// The patch-set forms of encode, decode and info: the plain commands hand a
// job over here when their arguments are folders or a set file.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>

namespace plenvok::cli {

// Whether a command's arguments ask for the patch-set form: its first file
// argument is a folder (encode also: any --from), or a set file (info).
// `valueOptions` lists the command's options that take a value.
bool firstArgumentIsFolder(int argc, char** argv, std::initializer_list<const char*> valueOptions);
bool firstArgumentIsSet(int argc, char** argv, std::initializer_list<const char*> valueOptions);

// The patch-set part of each command's --help.
void printSetEncodeHelp(FILE* out);
void printSetDecodeHelp(FILE* out);
void printSetInfoHelp(FILE* out);

// plenvok encode [--from OLD]... OLD NEW SET
int runSetEncode(int argc, char** argv);
// plenvok decode OLD SET [NEW_FOLDER]
int runSetDecode(int argc, char** argv);
// plenvok info SET [FOLDER]
int runSetInfo(int argc, char** argv);

}  // namespace plenvok::cli
