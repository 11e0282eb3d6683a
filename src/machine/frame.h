// Frames: the screen between two figures, handed from the machine thread to
// the thread that shows it, and what changed since the last one shown.
//
// The machine publishes a frame at a figure boundary (framePublish): a copy
// of the 64,000 pixels and the palette. The display takes the newest one
// when it makes a frame (frameTake). Three frames, one being written, one
// being read, one between them (a triple buffer), exchanged through one
// atomic: neither side ever waits for the other, and a frame taken is never
// one being written. So what is shown is always whole figures, and the
// display never reads the screen the machine draws on.
//
// The display keeps a copy of what it shows (ShownFrame); frameUpdate says
// which part of the new frame differs from it, so that a frame costs what
// changed and a frame where nothing changed costs nothing.
//
// Pure C++: every platform may use it.
#pragma once
#include <atomic>
#include <cstdint>

#include "machine/geometry.h"
#include "machine/surface.h"

namespace tonscape {

struct Frame {
    uint8_t pixels[kScreenW * kScreenH];
    uint8_t dac[256][3];
    uint64_t number = 0;   // 1, 2, ... in the order published
};

struct FrameHandover {
    Frame slots[3];
    // The frame between the two sides (0..2), and kFresh while it has not
    // been taken.
    std::atomic<uint32_t> middle{1};
    // The machine thread's own.
    uint32_t back = 0;
    uint64_t published = 0;
    // The display's own.
    uint32_t front = 2;
};

// Machine thread, at a figure boundary: `screen` (320 x 200) becomes the
// newest frame.
void framePublish(FrameHandover& h, const Surface& screen);

// The display: the newest frame if one was published since the last take,
// else null. It stays valid until the next take.
const Frame* frameTake(FrameHandover& h);

// What the display shows, kept by it.
struct ShownFrame {
    uint8_t pixels[kScreenW * kScreenH] = {};
    uint8_t dac[256][3] = {};
    bool any = false;      // something has been shown
};

// The screen pixels of `next` that differ from `shown` (their bounding
// rectangle; empty when none), after which `shown` is `next`. A change of
// palette changes the whole screen, and so does the first frame.
PixelRect frameUpdate(ShownFrame& shown, const Frame& next);

}  // namespace tonscape
