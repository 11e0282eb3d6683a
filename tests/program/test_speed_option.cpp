// The machine's speed option is the platform's: taken out of the command
// line before the program reads it, it leaves the program's own help, errors
// and statuses exactly as they are without it.
#include "machine/speed.h"
#include "program_test.h"

using namespace programtest;

namespace {

class SpeedOptionTest : public ProgramTest {};

MainRun runWithSpeedTaken(std::vector<std::string> args) {
    Args a(std::move(args));
    int argc = a.argc();
    tonscape::PlatformArgs taken = tonscape::takePlatformOptions(argc, a.argv.data(), tonscape::Host::kDesktop);
    EXPECT_EQ(taken.status, 0);
    EXPECT_EQ(tonscape::readSpeedOption(taken).status, 0);
    StdoutCapture cap;
    int status = tonscape::main(argc, a.argv.data());
    return {status, cap.finish(), ""};
}

TEST_F(SpeedOptionTest, TheProgramsTextsAndStatusesAreUntouched) {
    const std::string help = kHelp;
    const std::string badFlag = std::string(expected::kBadFlag) + "-x" + expected::kBadFlagEnd;
    // The program names a bad flag by its first two characters.
    const std::string badDashes = std::string(expected::kBadFlag) + "--" + expected::kBadFlagEnd;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"--speed=max", "-?"}, 0, help},
        {{"-h", "--speed=300"}, 0, help},
        {{"--speed=300", "-x", "--speed=max"}, 2, badFlag + help},
        {{"-f2", "--speed=100000000"}, 2, expected::kFillError + help},
        // "--" alone is the program's: its own message for it.
        {{"--"}, 2, badDashes + help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        tonscape::resetSettings();
        scripted::reset();
        MainRun run = runWithSpeedTaken(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(scripted::drawCalls().empty());
    }
}

}  // namespace
