// The sound input the command line names (machine/inputs.h), in the page:
// --list-inputs prints the browser's audio inputs under the picture,
// --input=NAME picks a microphone by (a part of) its label, --input=music
// takes a tab's sound as the page's button does, --input=mic the default
// microphone. The inputs come from the page, which needs the microphone's
// permission to give their labels; asking it is a turn for the browser.
// A sound file comes by the page's own button or by a drop, not by name.
// On the page's one thread, before the program starts.
#include <cstdio>
#include <string>
#include <vector>

#include "machine/inputs.h"
#include "web/internal.h"

namespace tonscape {

namespace {

constexpr int kListBytes = 16384;

// The page's inputs in its order (their -P numbers), or false when it has
// said why there are none to give.
bool askInputs(std::vector<SourceInfo>& inputs) {
    static char text[kListBytes];
    if (webAskInputs(text, kListBytes) < 0) return false;
    // One input a line: its label, a tab, "default" or nothing.
    std::string all = text;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        size_t tab = line.find('\t');
        SourceInfo s;
        s.name = line.substr(0, tab);
        s.isDefault = tab != std::string::npos && line.substr(tab + 1) == "default";
        inputs.push_back(s);
        start = end + 1;
    }
    return true;
}

}  // namespace

int webInputsBegin(const InputOptions& o) {
    std::vector<SourceInfo> inputs;
    if (o.list) {
        if (!askInputs(inputs)) return 1;
        std::fputs(sourceListText(inputs).c_str(), stdout);
        return 0;
    }
    switch (o.kind) {
    case InputKind::kName: {
        if (!askInputs(inputs)) return 1;
        SourceMatch m = matchSource(inputs, o.text);
        if (m.index < 0) {
            std::fputs(m.message.c_str(), stderr);
            return 2;
        }
        webChooseInput(kChooseDevice, m.index);
        return -1;
    }
    case InputKind::kMusic:
        webChooseInput(kChooseDisplay, 0);
        return -1;
    case InputKind::kDefault:
        webChooseInput(kChooseDefault, 0);
        return -1;
    case InputKind::kFile:
    case InputKind::kStdin:
        std::fputs("Tonscape: in the browser a sound file comes by the button \"Picture a sound file\", or "
                   "dropped on the page\n",
                   stderr);
        return 1;
    case InputKind::kPort:
        break;
    }
    return -1;
}

}  // namespace tonscape
