// Helpers shared by the program's tests: running the program with a command
// line, catching what it prints, and the texts it must print.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_texts.h"
#include "scripted_platform.h"
#include "tonscape.h"

namespace programtest {

inline const char* const kHelp = expected::kHelp;
inline const char* const kBanner = expected::kBanner;

// The DOS C run-time generator, written out independently of the program's.
struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed) {}
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
    // random(n) as the program must compute it.
    int16_t scaled(int16_t n) { return static_cast<int16_t>(static_cast<int>(next() / 32767.0 * n)); }
};

// Standard output sent to a temporary file. `written` reads what has reached
// the file so far without flushing, so a test sees whether the program
// flushed its own output.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        saved_ = dup(1);
        file_ = std::tmpfile();
        dup2(fileno(file_), 1);
    }
    ~StdoutCapture() { finish(); }
    std::string written() const {
        std::string out;
        char buf[4096];
        off_t at = 0;
        ssize_t n;
        while ((n = pread(fileno(file_), buf, sizeof buf, at)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return out;
    }
    std::string finish() {
        if (saved_ < 0) return last_;
        std::fflush(stdout);
        last_ = written();
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
        std::fclose(file_);
        return last_;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string last_;
};

// argv for a command line; the strings live as long as the object.
struct Args {
    std::vector<std::string> text;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> args) : text(std::move(args)) {
        text.insert(text.begin(), "tonscape");
        for (std::string& s : text) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
};

struct MainRun {
    int status;
    std::string out;        // everything printed
    std::string unflushed;  // what had not reached the file when main returned
};

inline MainRun runMain(std::vector<std::string> args) {
    Args a(std::move(args));
    StdoutCapture cap;
    int status = tonscape::main(a.argc(), a.argv.data());
    std::string before = cap.written();
    std::string all = cap.finish();
    return {status, all, all.substr(before.size())};
}

// Every test starts from the start-up settings and a fresh platform.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        tonscape::resetSettings();
        scripted::reset();
    }
};

inline long countPrefix(const std::vector<std::string>& calls, const std::string& prefix) {
    long n = 0;
    for (const std::string& c : calls)
        if (c.rfind(prefix, 0) == 0) ++n;
    return n;
}

}  // namespace programtest
