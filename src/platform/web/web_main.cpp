// The page's way in: one run of the program for a command line, as a shell
// would start it (words split at spaces, no quoting), returning its exit
// status. The page makes a fresh instance of the module for every run, so
// each starts from the program's start-up settings.
#include <emscripten.h>

#include <string>
#include <vector>

#include "tonscape.h"

extern "C" EMSCRIPTEN_KEEPALIVE int webRun(const char* commandLine) {
    std::vector<std::string> words{"tonscape"};
    std::string word;
    for (const char* p = commandLine;; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return tonscape::main(static_cast<int>(words.size()), argv.data());
}
