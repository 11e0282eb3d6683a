// The sound input the command line names (machine/inputs.h), on the
// desktop. Before the machine starts, on the main thread: the options taken
// out of argv, --list-inputs answered on standard output, a name matched to
// one of the sound server's sources, the music's monitor looked up, a file
// opened; whatever fails says so in one line and ends the run before any
// window opens. Then, on the machine thread, each reading from the kind of
// input chosen.
#include <sys/stat.h>

#include <cstdio>

#include "desktop/inputs.h"
#include "desktop/internal.h"
#include "desktop/pulse.h"
#include "machine/machine.h"

namespace tonscape {

namespace {

constexpr uint16_t kDefaultPort = 559;

enum class Reader { kLive, kFile, kPcm };

// Set before the machine starts, read-only after.
InputKind kind = InputKind::kPort;
Reader reader = Reader::kLive;

bool existingFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int fail(int status, const std::string& line) {
    sayLine(line);
    return status;
}

// The sound server's sources, or the status to end with (having said why).
int askServer(ServerSources& answer) {
    answer = pulseAskSources(kServerAnswerNs);
    return answer.status == ServerSources::kAnswered ? -1 : fail(1, answer.problem);
}

int chooseByName(const std::string& text) {
    ServerSources answer;
    if (int status = askServer(answer); status >= 0) return status;
    SourceMatch m = matchSource(answer.sources, text);
    if (m.index < 0) {
        std::fputs(m.message.c_str(), stderr);
        return 2;
    }
    const SourceInfo& s = answer.sources[m.index];
    audioChooseSource(s.name, "the sound source " + sourceLabel(s));
    return -1;
}

int chooseMusic() {
    ServerSources answer;
    if (int status = askServer(answer); status >= 0) return status;
    for (const SourceInfo& s : answer.sources) {
        if (s.music) {
            audioChooseSource("", "the monitor of the default output (" + answer.musicOutput + ")");
            return -1;
        }
    }
    return fail(1, "the sound server has no default output whose sound could be pictured");
}

int listInputs() {
    ServerSources answer;
    if (int status = askServer(answer); status >= 0) return status;
    std::fputs(sourceListText(answer.sources).c_str(), stdout);
    return 0;
}

}  // namespace

int inputsBegin(const PlatformArgs& args) {
    InputOptions o = readInputOptions(args, existingFile);
    if (o.status != 0) {
        std::fputs(o.message.c_str(), stderr);
        return o.status;
    }
    if (o.list) return listInputs();
    kind = o.kind;
    std::string error;
    switch (o.kind) {
    case InputKind::kName:
        return chooseByName(o.text);
    case InputKind::kMusic:
        return chooseMusic();
    case InputKind::kFile:
    case InputKind::kStdin:
        if (o.format.rate != 0) {
            reader = Reader::kPcm;
            return pcmInputOpen(o.text, o.format, error) ? -1 : fail(1, error);
        }
        reader = Reader::kFile;
        return fileInputOpen(o.text, error) ? -1 : fail(1, error);
    case InputKind::kPort:
    case InputKind::kDefault:
        return -1;
    }
    return -1;
}

int inputReading(uint16_t port, int64_t atNs) {
    switch (reader) {
    case Reader::kFile:
        return fileReading(atNs);
    case Reader::kPcm:
        return pcmReading(atNs);
    case Reader::kLive:
        break;
    }
    return audioReading(kind == InputKind::kPort ? port : kDefaultPort, atNs);
}

bool inputFailed() { return reader == Reader::kFile && fileFailed(); }

bool inputEnded() {
    return (reader == Reader::kFile && fileEnded()) || (reader == Reader::kPcm && pcmEnded());
}

}  // namespace tonscape
