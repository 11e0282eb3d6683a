// Arbitrary argument vectors into the option parser. Whatever the vector,
// the parser ends in one of three ways, and standard output holds exactly
// the texts of that way:
//   go on (0): nothing printed;
//   help (1, stop status 0): the help screen;
//   error (1, stop status 2): one error line, then the help screen.
// Which way, and the bad flag's two characters, follow from the first
// argument whose flag letter is not a setting; the mode is the last mode
// flag before the stop.
//
// Input: the arguments after the program's name, separated by NUL bytes.
// The byte 0x01 followed by two bytes k and c stands for a run of copies of
// c (c = 0 gives '0'): (k + 1) * 8 of them for k below 128, (k - 127) * 512
// from there, so that short inputs make arguments longer than any 16-bit
// count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "tonscape.h"

namespace {

using expected::kBadFlag;
using expected::kBadFlagEnd;
using expected::kFillError;
using expected::kHelp;
constexpr size_t kMaxExpanded = 70000;  // past any 16-bit count, yet quick

[[noreturn]] void fail(const char* why, const std::string& out) {
    std::fprintf(stderr, "fuzz_args: %s\n--- standard output (%zu bytes) ---\n", why, out.size());
    std::fwrite(out.data(), 1, out.size() < 4000 ? out.size() : 4000, stderr);
    std::fprintf(stderr, "\n---\n");
    std::abort();
}

std::vector<std::string> decode(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    if (size == 0) return args;
    std::string cur;
    size_t expanded = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b == 0) {
            args.push_back(cur);
            cur.clear();
        } else if (b == 1 && i + 2 < size) {
            const size_t k = data[i + 1];
            size_t n = k < 128 ? (k + 1) * 8 : (k - 127) * 512;
            char c = data[i + 2] ? static_cast<char>(data[i + 2]) : '0';
            i += 2;
            if (expanded + n > kMaxExpanded) n = kMaxExpanded - expanded;
            expanded += n;
            cur.append(n, c);
        } else {
            cur += static_cast<char>(b);
        }
    }
    args.push_back(cur);
    return args;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = decode(data, size);
    // The vector as a program gets it: NUL-terminated strings in one block.
    std::vector<char> block(sizeof "tonscape");
    std::memcpy(block.data(), "tonscape", sizeof "tonscape");
    for (const auto& a : args) block.insert(block.end(), a.c_str(), a.c_str() + a.size() + 1);
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    for (size_t at = 0; at < block.size(); at += std::strlen(block.data() + at) + 1) argv.push_back(block.data() + at);
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    // The arguments must come back unchanged: the parser works on copies.
    const std::vector<char> before = block;

    // glibc's stdout is a plain variable: point it at a memory stream for the
    // call, so every byte the parser prints is seen.
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    if (!mem) std::abort();
    FILE* saved = stdout;
    stdout = mem;
    tonscape::resetSettings();
    int16_t result = tonscape::parseArgs(argc, argv.data());
    stdout = saved;
    std::fclose(mem);
    std::string out(buf, len);
    std::free(buf);

    if (block != before) fail("an argument was changed", out);

    // What the arguments call for, from their flag letters alone. A fill
    // value may stop the parser earlier; its number is the parser's to read.
    enum { GoOn, Help, BadFlag } expect = GoOn;
    size_t stopAt = args.size();
    bool anyFill = false;
    for (size_t i = 0; i < args.size() && expect == GoOn; ++i) {
        const std::string& a = args[i];
        if (a.empty() || (a[0] != '-' && a[0] != '/')) continue;
        char letter = a.size() > 1 ? lower(a[1]) : '\0';
        switch (letter) {
        case '?': case 'h': expect = Help; stopAt = i; break;
        case 'r': case 'e': case 'g': case 'j': case 'p': break;
        case 'f': anyFill = true; break;
        default: expect = BadFlag; stopAt = i; break;
        }
    }
    char expectMode = 'r';
    for (size_t i = 0; i < stopAt; ++i) {
        const std::string& a = args[i];
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/')) {
            char letter = lower(a[1]);
            if (letter == 'r' || letter == 'e' || letter == 'g' || letter == 'j') expectMode = letter;
        }
    }

    if (result == 0) {
        if (!out.empty()) fail("went on but printed", out);
        if (expect != GoOn) fail("went on past a help or bad flag", out);
        if (tonscape::fillMode != 0 && tonscape::fillMode != 1) fail("went on with a fill mode other than 0 or 1", out);
        if (tonscape::paintMode != expectMode) fail("mode is not the last mode flag", out);
        return 0;
    }
    if (result != 1) fail("result is neither 0 nor 1", out);

    const size_t helpLen = sizeof kHelp - 1;
    if (out.size() < helpLen || out.compare(out.size() - helpLen, helpLen, kHelp) != 0)
        fail("stopped without the help screen at the end", out);
    std::string head = out.substr(0, out.size() - helpLen);
    if (head.empty()) {
        if (tonscape::stopStatus != 0) fail("help asked for but status is not 0", out);
        if (expect != Help) fail("help screen alone without -? or -h first", out);
        if (tonscape::paintMode != expectMode) fail("mode is not the last mode flag before the stop", out);
        return 0;
    }
    if (tonscape::stopStatus != 2) fail("usage error but status is not 2", out);
    if (head == kFillError) {
        if (!anyFill) fail("fill error without a fill flag before the stop", out);
        return 0;
    }
    // The bad flag: its flag character and, when there is one, its letter.
    const size_t pre = sizeof kBadFlag - 1, post = sizeof kBadFlagEnd - 1;
    if (head.size() < pre + post + 1 || head.compare(0, pre, kBadFlag) != 0 ||
        head.compare(head.size() - post, post, kBadFlagEnd) != 0)
        fail("text other than the program's own", out);
    std::string shown = head.substr(pre, head.size() - pre - post);
    if (expect != BadFlag) fail("bad flag message without a bad flag", out);
    const std::string& a = args[stopAt];
    std::string want(1, a[0]);
    if (a.size() > 1) want += lower(a[1]);
    if (shown != want) fail("bad flag message names other characters", out);
    if (shown.find('\0') != std::string::npos) fail("NUL byte in the output", out);
    if (tonscape::paintMode != expectMode) fail("mode is not the last mode flag before the stop", out);
    return 0;
}
