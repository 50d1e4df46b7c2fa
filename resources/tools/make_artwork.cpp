// Writes the program's pictures: the splash picture (300 x 300, 256-colour BMP), the program
// icon at 32 x 32 and 48 x 48 (RGBA PNG) and the same icon as SVG for the desktop.
//
// The theme is a radar scope: green rings, a sweep and a few echoes on dark blue, with the
// product name in dot-matrix letters on the splash picture.
//
// The output must be the same byte for byte on every machine, because the committed files
// are checked against it. So all geometry is integer arithmetic on sub-pixel samples, the
// PNG data is written as stored (uncompressed) deflate blocks, and nothing depends on a
// library whose output could change between versions.
//
// Usage: make_artwork OUTPUT_FOLDER

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Geometry -------------------------------------------------------------------------

// A point in design units times Scale; shapes test sample points given in the same units.
struct Point {
    int64_t x, y;
};

int64_t Square(int64_t v) {
    return v * v;
}

bool InDisc(Point p, Point c, int64_t r) {
    return Square(p.x - c.x) + Square(p.y - c.y) <= r * r;
}

bool InRing(Point p, Point c, int64_t inner, int64_t outer) {
    const int64_t d = Square(p.x - c.x) + Square(p.y - c.y);
    return d >= inner * inner && d <= outer * outer;
}

// Within the wedge that turns clockwise (on screen, y down) from direction a to direction
// b, less than half a turn, and within radius r of c.
bool InWedge(Point p, Point c, Point a, Point b, int64_t r) {
    const int64_t dx = p.x - c.x, dy = p.y - c.y;
    const bool afterA = a.x * dy - a.y * dx >= 0;
    const bool beforeB = dx * b.y - dy * b.x >= 0;
    return afterA && beforeB && Square(dx) + Square(dy) <= r * r;
}

bool InRect(Point p, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
}

// Directions clockwise from straight up, in thousandths: 0, 15, 30, 43 and 45 degrees.
constexpr Point Up{0, -1000};
constexpr Point Deg15{259, -966};
constexpr Point Deg30{500, -866};
constexpr Point Deg43{682, -731};
constexpr Point Deg45{707, -707};

// ---- Splash picture ---------------------------------------------------------------------

constexpr int SplashSize = 300;
constexpr int SplashSamples = 4; // per axis
// Design units are pixels; a sample at sub-position s of pixel x lies at
// (x * SplashSamples + s + 1/2) pixels, so everything is kept times 2 * SplashSamples.
constexpr int64_t SplashScale = 2 * SplashSamples;

constexpr int BackgroundLevels = 16;
constexpr int GreenLevels = 16;

struct Rgb {
    int r, g, b;
};

// The background darkens from top to bottom; the green is the labels' green.
constexpr Rgb BackgroundTop{10, 26, 58};
constexpr Rgb BackgroundBottom{2, 8, 24};
constexpr Rgb Green{0, 235, 0};

int Mix(int from, int to, int step, int steps) {
    return from + (to - from) * step / steps;
}

Rgb PaletteColour(int level, int green) {
    const Rgb bg{Mix(BackgroundTop.r, BackgroundBottom.r, level, BackgroundLevels - 1),
                 Mix(BackgroundTop.g, BackgroundBottom.g, level, BackgroundLevels - 1),
                 Mix(BackgroundTop.b, BackgroundBottom.b, level, BackgroundLevels - 1)};
    return {Mix(bg.r, Green.r, green, GreenLevels - 1), Mix(bg.g, Green.g, green, GreenLevels - 1),
            Mix(bg.b, Green.b, green, GreenLevels - 1)};
}

// Dot-matrix letters, 5 x 7, one string per row, '#' lit.
struct Glyph {
    char letter;
    std::array<const char*, 7> rows;
};

constexpr std::array<Glyph, 7> Glyphs{{
    {'S', {".###.", "#...#", "#....", ".###.", "....#", "#...#", ".###."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
}};

const Glyph& GlyphOf(char letter) {
    for (const Glyph& g : Glyphs)
        if (g.letter == letter)
            return g;
    return Glyphs[0];
}

// Green strength 0..15 of one sample; the strongest shape wins.
int SplashSample(Point p) {
    const auto px = [](int64_t v) { return v * SplashScale; };
    const Point centre{px(150), px(116)};
    int g = 0;
    const auto take = [&g](bool inside, int strength) {
        if (inside && strength > g)
            g = strength;
    };

    // Scope: a faint disc, rings, cross hairs, the sweep with its fading trail, echoes.
    take(InDisc(p, centre, px(100)), 1);
    take(InRing(p, centre, px(98), px(101)), 12);
    take(InRing(p, centre, px(66), px(67)), 5);
    take(InRing(p, centre, px(33), px(34)), 5);
    const bool inScope = InDisc(p, centre, px(98));
    take(inScope && InRect(p, centre.x - px(1) / 2, 0, centre.x + px(1) / 2, px(SplashSize)), 4);
    take(inScope && InRect(p, 0, centre.y - px(1) / 2, px(SplashSize), centre.y + px(1) / 2), 4);
    take(InWedge(p, centre, Up, Deg15, px(98)), 2);
    take(InWedge(p, centre, Deg15, Deg30, px(98)), 3);
    take(InWedge(p, centre, Deg30, Deg43, px(98)), 5);
    take(InWedge(p, centre, Deg43, Deg45, px(98)), 11);
    take(InRing(p, {px(186), px(68)}, px(6), px(7)), 6);
    take(InDisc(p, {px(186), px(68)}, px(4)), 15);
    take(InDisc(p, {px(104), px(150)}, px(3)), 9);
    take(InDisc(p, {px(202), px(160)}, px(2)), 7);

    // "SONDREL": dots 4 pixels apart, unlit dots faintly visible.
    const std::string name = "SONDREL";
    constexpr int pitch = 4;
    constexpr int columns = 7 * 6 - 1;
    constexpr int left = (SplashSize - columns * pitch) / 2 + pitch / 2;
    constexpr int top = 222;
    for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < columns; ++column) {
            const Point dot{px(left + column * pitch), px(top + row * pitch)};
            if (!InDisc(p, dot, px(3) / 2))
                continue;
            const int letter = column / 6, within = column % 6;
            const bool lit = within < 5 &&
                             GlyphOf(name[size_t(letter)]).rows[size_t(row)][size_t(within)] == '#';
            take(true, lit ? 15 : 2);
        }
    }
    return g;
}

Bytes Splash() {
    constexpr int samples = SplashSamples * SplashSamples;
    Bytes pixels(size_t(SplashSize) * SplashSize);
    for (int y = 0; y < SplashSize; ++y) {
        for (int x = 0; x < SplashSize; ++x) {
            int sum = 0;
            for (int sy = 0; sy < SplashSamples; ++sy)
                for (int sx = 0; sx < SplashSamples; ++sx)
                    sum += SplashSample({2 * (int64_t(x) * SplashSamples + sx) + 1,
                                         2 * (int64_t(y) * SplashSamples + sy) + 1});
            const int green = (sum + samples / 2) / samples;
            const int level = y * BackgroundLevels / SplashSize;
            pixels[size_t(y) * SplashSize + size_t(x)] = uint8_t(level * GreenLevels + green);
        }
    }

    // BMP: file header, info header, palette (blue, green, red, 0), rows bottom-up; a row
    // of 300 bytes needs no padding.
    Bytes out;
    const auto u16 = [&out](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    const auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    constexpr uint32_t paletteBytes = 256 * 4;
    constexpr uint32_t dataOffset = 14 + 40 + paletteBytes;
    constexpr uint32_t dataBytes = SplashSize * SplashSize;
    out.push_back('B');
    out.push_back('M');
    u32(dataOffset + dataBytes);
    u32(0);
    u32(dataOffset);
    u32(40);
    u32(SplashSize);
    u32(SplashSize);
    u16(1);
    u16(8);
    u32(0); // no compression
    u32(dataBytes);
    u32(3780); // 96 dots per inch
    u32(3780);
    u32(256);
    u32(0);
    for (int level = 0; level < BackgroundLevels; ++level) {
        for (int green = 0; green < GreenLevels; ++green) {
            const Rgb c = PaletteColour(level, green);
            out.push_back(uint8_t(c.b));
            out.push_back(uint8_t(c.g));
            out.push_back(uint8_t(c.r));
            out.push_back(0);
        }
    }
    for (int y = SplashSize - 1; y >= 0; --y)
        out.insert(out.end(), pixels.begin() + long(y) * SplashSize,
                   pixels.begin() + long(y + 1) * SplashSize);
    return out;
}

// ---- Icon -----------------------------------------------------------------------------

// The icon is drawn on a 48-unit grid and sampled at the target size.
constexpr int IconGrid = 48;
constexpr int IconSamples = 8;

struct Rgba {
    int r, g, b, a;
};

// Paints source over destination with straight (not premultiplied) alpha in 0..255.
Rgba Over(Rgba dst, Rgb src, int alpha) {
    const int outA = alpha + dst.a * (255 - alpha) / 255;
    if (outA == 0)
        return {0, 0, 0, 0};
    const auto channel = [&](int s, int d) {
        return (s * alpha + d * dst.a * (255 - alpha) / 255) / outA;
    };
    return {channel(src.r, dst.r), channel(src.g, dst.g), channel(src.b, dst.b), outA};
}

constexpr Rgb IconScope{12, 32, 66};
constexpr Rgb IconRim{4, 14, 32};
constexpr Rgb IconGreen{0, 235, 0};
constexpr Rgb IconEcho{200, 255, 200};

Rgba IconSample(Point p, int64_t unit) {
    const auto u = [unit](int64_t v) { return v * unit; };
    const Point centre{u(24), u(24)};
    Rgba c{0, 0, 0, 0};
    if (InDisc(p, centre, u(23)))
        c = Over(c, IconRim, 255);
    if (InDisc(p, centre, u(21)))
        c = Over(c, IconScope, 255);
    if (InWedge(p, centre, Up, Deg30, u(20)))
        c = Over(c, IconGreen, 70);
    if (InWedge(p, centre, Deg30, Deg45, u(20)))
        c = Over(c, IconGreen, 150);
    if (InRing(p, centre, u(13), u(15)))
        c = Over(c, IconGreen, 200);
    if (InRing(p, centre, u(6), u(8)))
        c = Over(c, IconGreen, 200);
    if (InRing(p, centre, u(20), u(22)))
        c = Over(c, IconGreen, 255);
    if (InDisc(p, {u(31), u(13)}, u(3)))
        c = Over(c, IconEcho, 255);
    return c;
}

// Pixels as R, G, B, A rows.
Bytes IconPixels(int size) {
    // A sample at sub-position s of pixel x lies at (x * IconSamples + s + 1/2) / IconSamples
    // pixels, that is times IconGrid / size grid units. Keep both sides times
    // 2 * IconSamples * size.
    const int64_t unit = 2 * int64_t(IconSamples) * size;
    constexpr int samples = IconSamples * IconSamples;
    Bytes out;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < IconSamples; ++sy) {
                for (int sx = 0; sx < IconSamples; ++sx) {
                    const Point p{(2 * (int64_t(x) * IconSamples + sx) + 1) * IconGrid,
                                  (2 * (int64_t(y) * IconSamples + sy) + 1) * IconGrid};
                    const Rgba s = IconSample(p, unit);
                    // Average premultiplied, so transparent samples add no colour.
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            }
            if (a == 0) {
                out.insert(out.end(), {0, 0, 0, 0});
                continue;
            }
            out.push_back(uint8_t((r + a / 2) / a));
            out.push_back(uint8_t((g + a / 2) / a));
            out.push_back(uint8_t((b + a / 2) / a));
            out.push_back(uint8_t((a + samples / 2) / samples));
        }
    }
    return out;
}

// ---- PNG ------------------------------------------------------------------------------

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Adler32(const Bytes& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void PutBigEndian(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBigEndian(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

Bytes Png(int size, const Bytes& rgba) {
    Bytes raw; // each row: filter type 0, then the pixels
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + long(y) * size * 4,
                   rgba.begin() + long(y + 1) * size * 4);
    }
    Bytes zlib{0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(uint8_t(length));
        zlib.push_back(uint8_t(length >> 8));
        zlib.push_back(uint8_t(~length));
        zlib.push_back(uint8_t(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + long(at), raw.begin() + long(at + length));
        if (last)
            break;
    }
    PutBigEndian(zlib, Adler32(raw));

    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBigEndian(header, uint32_t(size));
    PutBigEndian(header, uint32_t(size));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, filter 0, no interlace
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", zlib);
    PutChunk(out, "IEND", {});
    return out;
}

// ---- SVG ------------------------------------------------------------------------------

std::string Hex(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// A point at radius r in the direction d (thousandths), from the icon's centre.
std::string At(int r, Point d) {
    char text[64];
    const int64_t x = 24000 + r * d.x, y = 24000 + r * d.y; // thousandths of a unit
    std::snprintf(text, sizeof text, "%lld.%03lld %lld.%03lld", (long long)(x / 1000),
                  (long long)(x % 1000), (long long)(y / 1000), (long long)(y % 1000));
    return text;
}

// A wedge of radius 20 from direction a clockwise to direction b.
std::string WedgePath(Point a, Point b) {
    return "M24 24 L" + At(20, a) + " A20 20 0 0 1 " + At(20, b) + " Z";
}

std::string Svg() {
    const std::string green = Hex(IconGreen);
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" "
         "viewBox=\"0 0 48 48\">\n";
    s += "  <title>Sondrel</title>\n";
    s += "  <circle cx=\"24\" cy=\"24\" r=\"23\" fill=\"" + Hex(IconRim) + "\"/>\n";
    s += "  <circle cx=\"24\" cy=\"24\" r=\"21\" fill=\"" + Hex(IconScope) + "\"/>\n";
    s += "  <path d=\"" + WedgePath(Up, Deg30) + "\" fill=\"" + green +
         "\" fill-opacity=\"0.275\"/>\n";
    s += "  <path d=\"" + WedgePath(Deg30, Deg45) + "\" fill=\"" + green +
         "\" fill-opacity=\"0.588\"/>\n";
    s += "  <g fill=\"none\" stroke=\"" + green + "\" stroke-width=\"2\">\n";
    s += "    <circle cx=\"24\" cy=\"24\" r=\"14\" stroke-opacity=\"0.784\"/>\n";
    s += "    <circle cx=\"24\" cy=\"24\" r=\"7\" stroke-opacity=\"0.784\"/>\n";
    s += "    <circle cx=\"24\" cy=\"24\" r=\"21\"/>\n";
    s += "  </g>\n";
    s += "  <circle cx=\"31\" cy=\"13\" r=\"3\" fill=\"" + Hex(IconEcho) + "\"/>\n";
    s += "</svg>\n";
    return s;
}

bool Write(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_artwork: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const std::string svg = Svg();
    const bool ok = Write(folder + "splash.bmp", Splash()) &&
                    Write(folder + "sondrel-32.png", Png(32, IconPixels(32))) &&
                    Write(folder + "sondrel-48.png", Png(48, IconPixels(48))) &&
                    Write(folder + "sondrel.svg", Bytes(svg.begin(), svg.end()));
    return ok ? 0 : 1;
}
