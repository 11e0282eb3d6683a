// The frames' handover between two threads, and what a frame says changed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "machine/frame.h"
#include "machine/geometry.h"
#include "machine/surface.h"

using namespace tonscape;

namespace {

// A screen every pixel of which says which frame it belongs to.
void paintFrame(Surface& s, uint32_t n) {
    // The value starts at n and goes up by one every 997 pixels, cut to a byte. Rows from two
    // frames mixed in one picture then break the pattern, unless their numbers differ by a
    // multiple of 256.
    for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = static_cast<uint8_t>(n + i / 997);
    s.dac[0][0] = static_cast<uint8_t>(n);
}

bool isWholeFrame(const Frame& f, uint32_t& n) {
    // The frame names itself through this palette byte, so only the low eight bits of its number
    // come back in n.
    n = f.dac[0][0];
    for (size_t i = 0; i < sizeof f.pixels; ++i)
        if (f.pixels[i] != static_cast<uint8_t>(n + i / 997)) return false;
    return true;
}

TEST(Frames, TheDisplayTakesOnlyWholeFramesAndTheNewestOne) {
    auto h = std::make_unique<FrameHandover>();
    Surface s;
    surfaceCreate(s, kScreenW, kScreenH);
    EXPECT_EQ(frameTake(*h), nullptr);   // nothing published yet
    paintFrame(s, 1);
    framePublish(*h, s);
    paintFrame(s, 2);
    framePublish(*h, s);
    const Frame* f = frameTake(*h);
    ASSERT_NE(f, nullptr);
    uint32_t n = 0;
    EXPECT_TRUE(isWholeFrame(*f, n));
    EXPECT_EQ(n, 2u);                    // the newest; the older one is dropped
    EXPECT_EQ(f->number, 2u);
    EXPECT_EQ(frameTake(*h), nullptr);   // nothing new since

    // Both sides flat out on two threads: every frame taken is whole, and
    // they come in order.
    constexpr uint32_t kFrames = 4000;
    std::atomic<bool> done{false};
    std::thread machine([&] {
        Surface m;
        surfaceCreate(m, kScreenW, kScreenH);
        // Two frames are already published, so starting at 3 keeps k equal to the handover's own
        // frame number, which the torn check below relies on.
        for (uint32_t k = 3; k < kFrames; ++k) {
            paintFrame(m, k);
            framePublish(*h, m);
        }
        done.store(true);
    });
    uint64_t last = 2, taken = 0, torn = 0, backwards = 0;
    // After done, the loop goes on while bit 4 of middle is set, read here as a frame still
    // waiting; otherwise the display could leave before frame 3999. Reading done first matters:
    // once it is true, nothing more is published.
    while (!done.load() || (h->middle.load() & 4)) {
        const Frame* t = frameTake(*h);
        if (!t) continue;
        ++taken;
        // isWholeFrame sets n before the right-hand side reads it. Frame 300 carries 44 in its
        // palette, the low byte of 300.
        torn += !isWholeFrame(*t, n) || static_cast<uint8_t>(t->number) != n;
        // An equal number counts too: it would be the same frame taken twice.
        backwards += t->number <= last;
        last = t->number;
    }
    machine.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(last, kFrames - 1);
    EXPECT_GT(taken, 10u);
}

TEST(Frames, AnUpdateSaysWhichPartChanged) {
    auto h = std::make_unique<FrameHandover>();
    auto shown = std::make_unique<ShownFrame>();
    Surface s;
    surfaceCreate(s, kScreenW, kScreenH);
    auto update = [&] {
        framePublish(*h, s);
        return frameUpdate(*shown, *frameTake(*h));
    };
    auto same = [](PixelRect a, PixelRect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
    EXPECT_TRUE(same(update(), {0, 0, kScreenW, kScreenH}));   // the first frame is all new
    EXPECT_EQ(update().w, 0);                                   // nothing changed
    surfaceSetColour(s, 9);
    surfaceRectangle(s, 2, 150, 90, 170, 110);
    // Brings the shown frame up to date, so that drawing this same figure again in the first case
    // changes nothing.
    update();
    struct Case {
        const char* what;
        void (*draw)(Surface&);
        PixelRect want;
    };
    const Case cases[] = {
        {"the same figure again", [](Surface& t) { surfaceRectangle(t, 2, 150, 90, 170, 110); }, {}},
        {"one pixel", [](Surface& t) { surfaceLineTo(t, 0, 0); }, {0, 0, 1, 1}},
        {"a corner pixel", [](Surface& t) { surfaceMoveTo(t, 319, 199); surfaceLineTo(t, 319, 199); },
         {319, 199, 1, 1}},
        {"a filled box", [](Surface& t) { surfaceRectangle(t, 3, 10, 20, 30, 25); }, {10, 20, 21, 6}},
        {"two pixels far apart", [](Surface& t) {
             surfaceSetColour(t, 40);
             surfaceMoveTo(t, 5, 150);
             surfaceLineTo(t, 5, 150);
             surfaceMoveTo(t, 300, 3);
             surfaceLineTo(t, 300, 3);
         }, {5, 3, 296, 148}},
        {"the palette", [](Surface& t) { surfaceSetBackground(t, 0x3F); }, {0, 0, kScreenW, kScreenH}},
    };
    // The cases share one surface, so their order matters: each rectangle is the difference from
    // the case before. Both edges count: pixels at x 5 and 300 make a width of 300 - 5 + 1 = 296.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.draw(s);
        PixelRect got = update();
        EXPECT_TRUE(same(got, c.want)) << got.x << "," << got.y << " " << got.w << "x" << got.h;
        // Whatever part was reported, the shown copy must end up equal to the whole surface.
        EXPECT_EQ(std::memcmp(shown->pixels, s.pixels.data(), sizeof shown->pixels), 0);
    }
}

}  // namespace
