// The terminal display's own parts: the ways it draws, where the picture
// goes in the terminal, and what the terminal sends back. Pure code over
// strings and the shown frame, so the pieces can be tried on their own; the
// display (display.cpp) writes what they make.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/frame.h"
#include "machine/geometry.h"

namespace tonscape {

enum class TtyWay { kAsk, kKitty, kSixel, kBlocks };

// The terminal's size in cells, and a cell's in pixels (0: not known).
struct TtySize {
    int cols = 80, rows = 24;
    int cellW = 0, cellH = 0;
};

// What one way needs to draw: the picture's place in output units (pixels
// for kitty and sixel, half cells for the blocks), and which screen pixel
// each output column and row shows.
struct TtyPainter {
    TtyWay way = TtyWay::kBlocks;
    bool trueColour = false;   // blocks: 24-bit colour, else 256 colours
    TtySize size;
    int unitW = 1, unitH = 1;  // a cell in output units
    int outW = 0, outH = 0;    // the area drawn on, in output units
    PixelRect picture;
    std::vector<uint16_t> srcX, srcY;   // per output column / row of the picture
    // The blocks: the colours of each cell's two halves as last sent, and
    // the 256-colour form of the palette.
    std::vector<uint32_t> top, bottom;
    uint8_t nearest256[256] = {};
    uint8_t dac[256][3] = {};
    // Kitty: scratch for one tile.
    std::vector<uint8_t> rgb, packed;
};

// Places the picture for `way` in a terminal of `size`: kitty and sixel
// scaled by whole pixels (each screen pixel sx wide and about 1.2 sx tall)
// as large as fits, the blocks scaled to the cells; 4:3, centred.
void ttyPlace(TtyPainter& p, TtyWay way, bool trueColour, const TtySize& size);

// Everything again: the terminal cleared to black and the whole picture.
void ttyPaintAll(TtyPainter& p, const ShownFrame& shown, std::string& out);
// The part of the picture that shows screen pixels in `changed`: only the
// cells, sixel bands or kitty tiles over it.
void ttyPaintChanged(TtyPainter& p, const ShownFrame& shown, PixelRect changed, std::string& out);

// Each way's own (blocks.cpp, sixel.cpp, kitty.cpp): the cells [c0, c1) x
// [r0, r1) from the shown frame. `all`: nothing of it is on screen yet.
void blocksPaint(TtyPainter& p, const ShownFrame& shown, int c0, int r0, int c1, int r1, bool all, std::string& out);
void sixelPaint(TtyPainter& p, const ShownFrame& shown, int c0, int r0, int c1, int r1, std::string& out);
void kittyPaint(TtyPainter& p, const ShownFrame& shown, int c0, int r0, int c1, int r1, std::string& out);
// Kitty's images gone (before a repaint, and at the end).
extern const char kKittyDeleteAll[];

// The output pixel's colour as 0x00RRGGBB: black outside the picture.
uint32_t ttyPixel(const TtyPainter& p, const uint32_t colour[256], const uint8_t* pixels, int x, int y);

// "\x1b[row;colH" for a zero-based cell.
void ttyMoveTo(std::string& out, int col, int row);

// ----------------------------------------------------------- input.cpp

// What the terminal has said of itself, and the frames it has taken. Set
// on the terminal's thread, read by the display.
struct TtyAnswers {
    std::atomic<bool> attributes{false};   // DA1 answered
    std::atomic<bool> sixel{false};        // ... with sixel among them
    std::atomic<bool> kitty{false};        // the graphics query answered OK
    std::atomic<bool> rgb{false};          // XTGETTCAP RGB known
    std::atomic<uint64_t> reports{0};      // status reports (our frames' ends)
    std::atomic<uint64_t> cursorReports{0};   // the last question's answers
    std::atomic<bool> screenshot{false};   // Ctrl+F5, for the display to take
};
extern TtyAnswers ttyAnswers;

// Bytes from the terminal: answers are noted, keys acted on (the speed,
// mode and screenshot keys) or end the run. Null, 0: a lone escape had its time, the Escape key.
void ttyInput(const char* bytes, size_t n);
bool ttyEscapePending();
// Wakes the display (an answer came, the terminal was resized); from
// anywhere, a signal handler too. ttyWakeWrite: the display's pipe.
extern std::atomic<int> ttyWakeWrite;
void ttyWake();
// Starts reading afresh (a new run, or bytes lost to a stop).
void ttyInputReset();

// The questions: kitty's graphics query, XTGETTCAP RGB, then DA1, which
// every terminal answers, so that its answer comes after the others'.
extern const char kAskKitty[];
extern const char kAskRgb[];
extern const char kAskAttributes[];
// A status report: its answer says the terminal has taken all before it.
extern const char kAskStatus[];
// The cursor's place: asked last, once the screen is left, so that every
// answer still on its way has come when its answer comes.
extern const char kAskCursor[];

}  // namespace tonscape
