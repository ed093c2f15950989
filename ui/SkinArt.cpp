#include "ui/SkinArt.h"

#include <wx/icon.h>

#include <cmath>

namespace qh::ui {

namespace {

// The glyphs are pixel art: one text row per pixel row, '#' white and '.' black, so they stay
// sharp (no anti-aliasing) and can be read here as they look on screen.
const char* const kCloseRows[12] = {
    "............",  //
    "............",  //
    "..##....##..",  //
    "...##..##...",  //
    "....####....",  //
    ".....##.....",  //
    "....####....",  //
    "...##..##...",  //
    "..##....##..",  //
    "............",  //
    "............",  //
    "............",  //
};

const char* const kMinimizeRows[12] = {
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "...######...",  //
    "...######...",  //
    "............",  //
    "............",  //
};

wxBitmap FromRows(const char* const* rows, int w, int h) {
    wxImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char v = rows[y][x] == '#' ? 255 : 0;
            img.SetRGB(x, y, v, v, v);
        }
    return wxBitmap(img, 24);
}

// Coverage of a pixel by a shape given as an inside test, sampled 4 x 4 per pixel: enough
// smoothing for the round shapes of the logo at every size we draw.
template <class Inside>
double Coverage(int px, int py, Inside inside) {
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
            hits += inside(px + (sx + 0.5) / 4.0, py + (sy + 0.5) / 4.0) ? 1 : 0;
    return hits / 16.0;
}

// A quaver (eighth note) in a square of side 1: an oval head low left, a stem up from its right
// side and a flag hanging from the top of the stem.
bool InQuaver(double x, double y) {
    const double hx = (x - 0.40) / 0.17, hy = (y - 0.72) / 0.12;
    // The head leans like a printed note head.
    const double rx = hx * 0.94 + hy * 0.34, ry = -hx * 0.34 + hy * 0.94;
    if (rx * rx + ry * ry <= 1.0)
        return true;
    if (x >= 0.51 && x <= 0.58 && y >= 0.18 && y <= 0.70)
        return true;
    // The flag: a band curving down and right from the stem's top.
    const double t = (y - 0.18) / 0.30;
    if (t >= 0.0 && t <= 1.0) {
        const double left = 0.55 + 0.18 * std::sin(t * 1.6);
        if (x >= left && x <= left + 0.09 * (1.0 - t) + 0.02)
            return true;
    }
    return false;
}

bool InDisc(double x, double y) {
    const double dx = x - 0.5, dy = y - 0.5;
    return dx * dx + dy * dy <= 0.25;
}

unsigned char Mix(double a, unsigned char from, unsigned char to) {
    return static_cast<unsigned char>(std::lround(from + (to - from) * a));
}

}  // namespace

wxBitmap MakeCloseGlyph() {
    return FromRows(kCloseRows, 12, 12);
}

wxBitmap MakeMinimizeGlyph() {
    return FromRows(kMinimizeRows, 12, 12);
}

wxBitmap MakeLogo() {
    // A light grey quaver on the skin's black, the same note as the icon.
    constexpr int kSize = 16;
    wxImage img(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double a = Coverage(
                x, y, [](double fx, double fy) { return InQuaver(fx / kSize, fy / kSize); });
            const unsigned char v = Mix(a, 0, 176);
            img.SetRGB(x, y, v, v, v);
        }
    return wxBitmap(img, 24);
}

wxImage MakeAppIconImage(int size) {
    wxImage img(size, size);
    img.InitAlpha();
    const double s = size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double disc =
                Coverage(x, y, [s](double fx, double fy) { return InDisc(fx / s, fy / s); });
            const double note =
                Coverage(x, y, [s](double fx, double fy) { return InQuaver(fx / s, fy / s); });
            // Grey disc, near-black note.
            const unsigned char v = Mix(note, 150, 16);
            img.SetRGB(x, y, v, v, v);
            img.SetAlpha(x, y, static_cast<unsigned char>(std::lround(255 * disc)));
        }
    return img;
}

wxIconBundle MakeAppIcon() {
    wxIconBundle icons;
    for (int size : {16, 32, 48, 128}) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(MakeAppIconImage(size), 32));
        icons.AddIcon(icon);
    }
    return icons;
}

}  // namespace qh::ui
