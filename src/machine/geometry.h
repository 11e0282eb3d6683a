// Window geometry of the real platform: where the 320 x 200 picture sits in
// a window, and how big a window to open. Pure arithmetic, no SDL, so that
// the tests can check it and the end-to-end rig can find the picture in a
// screenshot exactly where the program put it.
//
// The picture is shown 4:3, as a VGA monitor showed the 320 x 200 mode (each
// pixel 1.2 times as tall as wide). All sizes are real pixels.
#pragma once

namespace tonscape {

struct PixelSize {
    int w = 0, h = 0;
};

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

constexpr int kScreenW = 320, kScreenH = 200;
// The screen's shape once each pixel is 1.2 times as tall as it is wide.
constexpr int kAspectW = 320, kAspectH = 240;

// The largest whole multiple of 320 x 240 within 80 % of the usable desktop
// area (at least one multiple); 640 x 480 when the desktop is unknown (zero
// or negative sizes).
PixelSize defaultWindowSize(int usableW, int usableH);

// The largest 4:3 rectangle in an output of outW x outH, centred; the rest
// of the output is black bars. Empty for an empty output.
PixelRect pictureRect(int outW, int outH);

// The smallest 4:3 rectangle that covers an output of outW x outH,
// centred: the picture fills the output and its edges on the longer side
// lie outside it, cut evenly (x or y negative). Empty for an empty output.
PixelRect pictureCoverRect(int outW, int outH);

// The texture the picture is first scaled to with nearest-neighbour
// sampling: the smallest whole multiple of 320 x 200 in each direction that
// covers the picture, so that the final linear pass only shrinks, by less
// than one screen pixel's worth, and keeps edges crisp.
PixelSize prescaleSize(PixelRect picture);

// The output pixel whose centre lies nearest the centre of screen pixel
// (sx, sy), when the picture fills `picture`: where a reader of a screenshot
// finds that screen pixel.
void screenPixelCentre(PixelRect picture, int sx, int sy, int& outX, int& outY);

}  // namespace tonscape
