// A file that appears whole or not at all: the render's video (and any other
// file the program makes for the user). It is written through one
// descriptor, never reopened by name, so nothing swapped in beside it (a
// symlink in a folder others can write) receives it. Where the file system
// allows, the file has no name until it is complete (O_TMPFILE): a power
// cut or a SIGKILL leaves nothing behind. It is then linked under a
// temporary name of fixed length beside the output and renamed over it, so
// an earlier file of that name is replaced in one step, and any name the
// file system takes for the output works. Elsewhere the temporary name is
// created at once, and removed on failure or by outputFileRemoveNow.
//
// One such file at a time in a process; the calls from one thread, and
// outputFileRemoveNow from a signal handler as well.
#pragma once
#include <string>

namespace tonscape {

// Refuses what cannot or must not be written (no folder, no right to write
// in it, a folder in the output's place, an existing output that is
// write-protected), then creates the file. Its descriptor (read and write,
// close-on-exec; the module keeps it) or -1 with `error`, one line without
// "Tonscape: ", names shown as machine/shown.h shows them.
int outputFileCreate(const std::string& output, std::string& error);
// An earlier file stood at the output when outputFileCreate looked.
bool outputFileReplaces();
// Everything written is on the disk, under the output's name; the
// descriptor is closed. false with `error` (the file is discarded then).
bool outputFileCommit(std::string& error);
// The unfinished file is dropped and the descriptor closed; an earlier
// output is as it was. Nothing when there is no file.
void outputFileDiscard();
// From a signal handler: the temporary name, if there is one, removed.
void outputFileRemoveNow();

// The one line for a path that cannot be written, by errno: "cannot write
// out/x.mp4: there is no folder out".
std::string outputFileCannotWrite(const std::string& output, int err);

}  // namespace tonscape
