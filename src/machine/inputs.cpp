// The sound input options, the choice of a source by name and the list's
// text (see inputs.h).
#include "machine/inputs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "machine/shown.h"

namespace tonscape {

namespace {

// readInputOptions compares these whole with strcmp, so --input does not also catch
// --input-format, which begins with the same letters.
constexpr char kInput[] = "--input";
constexpr char kFormat[] = "--input-format";
constexpr char kList[] = "--list-inputs";

// Only the ASCII letters A to Z change; every other byte, such as those of a UTF-8 accented
// letter, stays as it is and must match exactly.
std::string lowered(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only the haystack is lowered here: the caller passes a needle that has already been through
// lowered(), or capitals in it would never match.
bool contains(const std::string& haystack, const std::string& lowNeedle) {
    return lowered(haystack).find(lowNeedle) != std::string::npos;
}

// Decimal digits only, within [low, high].
bool readNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    // At most nine characters, leading zeros included, so the sum below cannot overflow. On false,
    // value may already hold part of a number.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

// The order decides: the keywords come before the file tests, so a file called music in the
// current directory has to be given as ./music. A value with a slash counts as a file without
// isFile being asked, so a missing one is still kFile and not a name.
InputKind kindOf(const std::string& value, bool (*isFile)(const char*)) {
    if (value == "music") return InputKind::kMusic;
    if (value == "mic" || value == "default") return InputKind::kDefault;
    if (value == "-") return InputKind::kStdin;
    if (value.find('/') != std::string::npos) return InputKind::kFile;
    if (isFile && isFile(value.c_str())) return InputKind::kFile;
    return InputKind::kName;
}

void fail(InputOptions& o, const std::string& line) {
    if (o.status != 0) return;   // the first bad one is said
    o.status = 2;
    o.message = "Tonscape: " + shown(line) + "\n";
}

// Each entry of `which` must be a valid index into sources; none is checked.
std::string joined(const std::vector<SourceInfo>& sources, const std::vector<int>& which) {
    std::string out;
    for (int i : which) out += (out.empty() ? "" : ", ") + sourceLabel(sources[i]);
    return out;
}

}  // namespace

bool readPcmFormat(const std::string& text, PcmFormat& format) {
    size_t a = text.find(':');
    // With no first colon b becomes npos too, so the one test below covers both. For "44100:16:2",
    // a is 5 and b is 8, and the bits are the two characters from 6.
    size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos || text.find(':', b + 1) != std::string::npos) return false;
    // bits keeps this 32 when the text says "f", so frameBytes counts four bytes for a float
    // sample.
    int64_t rate, channels, bits = 32;
    std::string bitsText = text.substr(a + 1, b - a - 1);
    bool isFloat = bitsText == "f";
    // The limit of 32 channels is also the size of the frame array in pcmReadings; raising it here
    // alone would overrun that array.
    if (!readNumber(text.substr(0, a), 1000, 768000, rate) ||
        !readNumber(text.substr(b + 1), 1, 32, channels) ||
        (!isFloat && (!readNumber(bitsText, 8, 32, bits) || (bits != 8 && bits != 16 && bits != 32))))
        return false;
    // Written only once all three parts have passed, so a refused text leaves the caller's format
    // untouched.
    format.rate = static_cast<int32_t>(rate);
    format.bits = static_cast<int>(bits);
    format.isFloat = isFloat;
    format.channels = static_cast<int>(channels);
    return true;
}

InputOptions readInputOptions(const PlatformArgs& args, bool (*isFile)(const char* path)) {
    InputOptions o;
    for (const TakenOption& t : args.taken) {
        const char* value = t.value ? t.value : "";
        if (!std::strcmp(t.option->name, kList)) {
            o.list = true;
        } else if (!std::strcmp(t.option->name, kFormat)) {
            PcmFormat format;
            if (readPcmFormat(value, format))
                o.format = format;
            else
                fail(o, std::string(t.arg) + " is not a sound format: give --input-format=RATE:BITS:CHANNELS "
                                             "with RATE 1000 to 768000, BITS 8, 16, 32 or f (floats) and "
                                             "CHANNELS 1 to 32, as in --input-format=44100:16:2");
        } else if (!std::strcmp(t.option->name, kInput)) {
            if (*value) {
                // Text and kind are replaced together, so a later --input overrides an earlier one
                // completely.
                o.text = value;
                o.kind = kindOf(o.text, isFile);
            } else {
                fail(o, std::string(t.arg) + " names no input: give --input=music, --input=mic, a sound "
                                             "source's name or a part of it (" + kListInputsHint +
                                             "), a sound file, or - for standard input");
            }
        }
    }
    // Checked after the loop because the two options may come in either order. A format with no
    // --input at all is refused as well, the kind still being kPort.
    if (o.format.rate != 0 && o.kind != InputKind::kFile && o.kind != InputKind::kStdin)
        fail(o, "--input-format is the format of raw sound in a file, a FIFO or a pipe: give it with "
                "--input=FILE or --input=-");
    return o;
}

SourceMatch matchSource(const std::vector<SourceInfo>& sources, const std::string& text) {
    SourceMatch m;
    const std::string low = lowered(text);
    for (size_t i = 0; i < sources.size(); ++i) {
        // Of several sources with the same name, the first in the list is taken.
        if (lowered(sources[i].name) == low) {
            m.index = static_cast<int>(i);
            return m;
        }
    }
    // Parts: the sources that are not monitors first, then the monitors.
    for (bool monitors : {false, true}) {
        std::vector<int> found;
        for (size_t i = 0; i < sources.size(); ++i) {
            const SourceInfo& s = sources[i];
            if (s.monitor == monitors && (contains(s.name, low) || contains(s.description, low)))
                found.push_back(static_cast<int>(i));
        }
        // If "usb" is in one microphone and one monitor, the first round finds only the microphone
        // and the monitor is never considered. Two microphones end the search as ambiguous, again
        // without a look at the monitors.
        if (found.size() == 1) {
            m.index = found[0];
            return m;
        }
        if (found.size() > 1) {
            m.message = "Tonscape: " +
                        shown("\"" + text + "\" is in the name or description of more than one sound source: " +
                              joined(sources, found) + "; give more of the one you mean (" + kListInputsHint + ")") +
                        "\n";
            return m;
        }
    }
    // Reached only when both rounds found nothing, so the message can offer the whole list,
    // monitors included.
    std::vector<int> all;
    for (size_t i = 0; i < sources.size(); ++i) all.push_back(static_cast<int>(i));
    m.message = "Tonscape: " +
                shown("no sound source has \"" + text + "\" in its name or description (" +
                      (all.empty() ? std::string("the sound server lists none") : "the sources: " + joined(sources, all)) +
                      ")") +
                "\n";
    return m;
}

std::string sourceLabel(const SourceInfo& s) {
    if (s.description.empty() || s.description == s.name) return s.name;
    return s.description + " (" + s.name + ")";
}

std::string sourceListText(const std::vector<SourceInfo>& sources) {
    struct Row {
        std::string cells[4];
    };
    std::vector<Row> rows;
    // The marks come last and need no padding, so only three widths are kept.
    size_t width[3] = {0, 0, 0};
    for (size_t i = 0; i < sources.size(); ++i) {
        const SourceInfo& s = sources[i];
        std::string marks;
        for (auto [on, mark] : {std::pair{s.isDefault, "default"}, {s.monitor, "monitor"}, {s.music, "music"}})
            if (on) marks += (marks.empty() ? "" : ", ") + std::string(mark);
        // A description equal to the name is left blank; when that holds for every row its width
        // stays 0 and the column is dropped below.
        Row r{{"-p" + std::to_string(i), shown(s.name), s.description == s.name ? "" : shown(s.description), marks}};
        for (int c = 0; c < 3; ++c) width[c] = std::max(width[c], r.cells[c].size());
        rows.push_back(r);
    }
    std::string out;
    for (const Row& r : rows) {
        std::string line;
        for (int c = 0; c < 4; ++c) {
            if (c < 3 && width[c] == 0) continue;
            line += r.cells[c];
            // Pads to the widest cell plus two spaces: beside a "-p10", "-p0" gets 4 - 3 + 2 = 3.
            if (c < 3) line += std::string(width[c] - r.cells[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace tonscape
