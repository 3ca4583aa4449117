// Draws the three 500-pixel pictures the import shows in place of a movie, a sound file and a
// file it cannot read, and writes them as PNG files into the folder given as the argument:
//     make_placeholders <folder>
// Each is a dark card with a light sign (a film frame with a play arrow, a pair of notes, a
// page with a folded corner), drawn with 4 x 4 samples a pixel for smooth edges.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int side = 500;

struct colour {
    std::uint8_t r, g, b;
};

constexpr colour card{58, 63, 71};
constexpr colour sign{214, 219, 226};

// An RGB picture being drawn.
class canvas {
  public:
    canvas() : pixels_(static_cast<std::size_t>(side) * side * 3) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) put(x, y, card, 1.0);
        }
    }

    // Covers with `c` the part of every pixel where `inside` holds.
    void paint(const std::function<bool(double, double)>& inside, colour c) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    for (int sx = 0; sx < 4; ++sx) {
                        if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
                    }
                }
                if (hits > 0) put(x, y, c, hits / 16.0);
            }
        }
    }

    bool write(const std::string& path) const;

  private:
    void put(int x, int y, colour c, double cover) {
        std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * side + x) * 3];
        const std::uint8_t parts[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<std::uint8_t>(std::lround(p[i] * (1 - cover) + parts[i] * cover));
    }

    std::vector<std::uint8_t> pixels_;
};

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool canvas::write(const std::string& path) const {
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    struct png_owner {
        png_structp* png;
        png_infop* info;
        ~png_owner() { png_destroy_write_struct(png, info); }
    } owner{&png, &info};
    if (png == nullptr || info == nullptr) return false;
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file.get());
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y) {
        png_write_row(png, &pixels_[static_cast<std::size_t>(y) * side * 3]);
    }
    png_write_end(png, info);
    return std::fclose(file.release()) == 0;
}

// Shapes as tests of a point.
auto rounded_box(double x0, double y0, double x1, double y1, double radius) {
    return [=](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const double cx = std::fmin(std::fmax(x, x0 + radius), x1 - radius);
        const double cy = std::fmin(std::fmax(y, y0 + radius), y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}
auto ellipse(double cx, double cy, double rx, double ry, double turn) {
    const double c = std::cos(turn), s = std::sin(turn);
    return [=](double x, double y) {
        const double u = ((x - cx) * c + (y - cy) * s) / rx;
        const double v = (-(x - cx) * s + (y - cy) * c) / ry;
        return u * u + v * v <= 1.0;
    };
}
// The triangle a, b, c (either winding).
auto triangle(double ax, double ay, double bx, double by, double cx, double cy) {
    return [=](double x, double y) {
        const double d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
        const double d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
        const double d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
        const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
        const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
        return !(negative && positive);
    };
}
// A band from (ax, ay) to (bx, by), `width` thick.
auto band(double ax, double ay, double bx, double by, double width) {
    return [=](double x, double y) {
        const double dx = bx - ax, dy = by - ay;
        const double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
        if (t < 0 || t > 1) return false;
        const double px = ax + t * dx - x, py = ay + t * dy - y;
        return px * px + py * py <= width * width / 4;
    };
}

canvas video() {
    canvas c;
    c.paint(rounded_box(70, 110, 430, 390, 24), sign);
    // Sprocket holes along the top and bottom edges, and the frame's window.
    for (int i = 0; i < 8; ++i) {
        const double x = 92 + i * 42;
        c.paint(rounded_box(x, 124, x + 22, 144, 4), card);
        c.paint(rounded_box(x, 356, x + 22, 376, 4), card);
    }
    c.paint(rounded_box(92, 160, 408, 340, 12), card);
    c.paint(triangle(215, 195, 215, 305, 305, 250), sign);
    return c;
}

canvas audio() {
    canvas c;
    // Two note heads, their stems and the beam that joins them.
    c.paint(ellipse(175, 350, 46, 34, -0.35), sign);
    c.paint(ellipse(335, 315, 46, 34, -0.35), sign);
    c.paint(band(210, 345, 210, 135, 18), sign);
    c.paint(band(370, 310, 370, 100, 18), sign);
    c.paint(band(201, 150, 379, 115, 42), sign);
    return c;
}

canvas unknown() {
    canvas c;
    // A page with its top right corner folded over, and lines of text.
    const auto page = [](double x, double y) {
        return x >= 130 && x <= 370 && y >= 80 && y <= 420 && (x - 290) - (y - 80) <= 0;
    };
    c.paint(page, sign);
    c.paint(triangle(290, 80, 290, 160, 370, 160), colour{160, 166, 175});
    for (int i = 0; i < 5; ++i) {
        const double y = 210 + i * 38;
        const double end = i == 4 ? 270 : 330;
        c.paint(rounded_box(170, y, end, y + 14, 7), card);
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_placeholders <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        canvas picture;
    } pictures[] = {{"video_file_500px.png", video()},
                    {"audio_file_500px.png", audio()},
                    {"unknown_file_500px.png", unknown()}};
    for (const auto& p : pictures) {
        const std::string path = folder + "/" + p.name;
        if (!p.picture.write(path)) {
            std::fprintf(stderr, "make_placeholders: cannot write %s\n", path.c_str());
            std::remove(path.c_str());
            return 1;
        }
    }
    return 0;
}
