// The drawing surface: an indexed framebuffer, one byte a pixel, with the
// 256-entry palette of 6-bit DAC values of a VGA adapter. Width and height
// are free so that tests can draw on a surface far larger than the screen.
//
// Every figure is clipped to the surface and gives exactly the pixels the
// same figure would give on an unbounded surface, cut to this one; nothing
// is written outside `pixels`. Coordinates are 16-bit signed, as the
// program passes them.
#pragma once
#include <cstdint>
#include <vector>

namespace tonscape {

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;      // width * height, row-major
    uint8_t dac[256][3] = {};         // red, green, blue, each 0..63
    uint8_t colour = 255;             // colour index of later figures
    int16_t penX = 0, penY = 0;       // current position for lines
};

// The default palette of the 320 x 200 256-colour mode, 6-bit values.
extern const uint8_t kVgaDefaultPalette[256][3];

// A 6-bit DAC value as 8-bit colour: round(v * 255 / 63).
uint8_t dacTo8(uint8_t v);

void surfaceCreate(Surface& s, int width, int height);
// What entering the 256-colour mode does: clear to index 0, load the
// default palette, colour 255, pen at (0, 0).
void surfaceReset(Surface& s);
void surfaceSetBackground(Surface& s, int32_t colourValue);
void surfaceSetColour(Surface& s, int16_t index);
// control 2 outlines, 3 fills; any other control draws nothing.
void surfaceRectangle(Surface& s, int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void surfaceEllipse(Surface& s, int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void surfaceArc(Surface& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                int16_t x3, int16_t y3, int16_t x4, int16_t y4);
void surfaceMoveTo(Surface& s, int16_t x, int16_t y);
void surfaceLineTo(Surface& s, int16_t x, int16_t y);
void surfaceClear(Surface& s);
// The palette as 0x00RRGGBB, 8 bits a channel, for whoever presents it.
void surfacePalette32(const Surface& s, uint32_t out[256]);
// The same from a copy of the palette's 6-bit values (a frame's).
void palette32(const uint8_t dac[256][3], uint32_t out[256]);

}  // namespace tonscape
