// Numbers go through std::to_chars and std::from_chars, which never consult a
// locale, and into and out of the stream as plain words.
#include "imaging/develop/filter_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace pix {

namespace {

// ---- writing

void word(std::ostream& out, std::string_view text) {
    // Every token, the last closing tag included, ends with one space, so the reader's `>>` splits
    // the text into exactly the words that were written.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.put(' ');
}

void number(std::ostream& out, double value) {
    char text[32];
    // General format with six significant digits, so 0.1234567 is written as "0.123457" and
    // 12345678 as "1.23457e+07"; values with more digits do not read back exactly. Thirty-two
    // characters hold the longest such form.
    const auto made = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    word(out, std::string_view(text, static_cast<std::size_t>(made.ptr - text)));
}

void count(std::ostream& out, std::uint64_t value) {
    char text[24];
    // Twenty-four characters hold the twenty digits of the largest 64-bit count.
    const auto made = std::to_chars(text, text + sizeof text, value);
    word(out, std::string_view(text, static_cast<std::size_t>(made.ptr - text)));
}

void flag(std::ostream& out, bool value) {
    // These are the only two words `read_flag` accepts.
    word(out, value ? "1" : "0");
}

void open_tag(std::ostream& out, std::string_view name) {
    // Written as "<name> " with no space inside, so the reader can drop a whole tag with one
    // `skip`.
    out.put('<');
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    out.write("> ", 2);
}
void close_tag(std::ostream& out, std::string_view name) {
    out.write("</", 2);
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    out.write("> ", 2);
}

// "<name> value </name>"
void tagged(std::ostream& out, std::string_view name, double value) {
    // For example, tint 12.5 is written as "<tint> 12.5 </tint> ".
    open_tag(out, name);
    number(out, value);
    close_tag(out, name);
}
void tagged_flag(std::ostream& out, std::string_view name, bool value) {
    open_tag(out, name);
    flag(out, value);
    close_tag(out, name);
}
template <class Record>
void tagged_record(std::ostream& out, std::string_view name, const Record& record) {
    // The record writes its own tags inside this one, as in "<red_level> <level_parameters> 0 1
    // 0.5 0 1 </level_parameters> </red_level> ".
    open_tag(out, name);
    out << record;
    close_tag(out, name);
}

// ---- reading: each step does nothing once the stream has failed

void skip(std::istream& in) {
    // Any word is taken as the expected tag without comparing it. At the end of input the read
    // fails the stream, and every later step then does nothing.
    std::string ignored;
    in >> ignored;
}

// The next word, or false (the stream failed) when there is none.
bool next(std::istream& in, std::string& text) {
    // Returns early so that callers leave their member untouched once the stream has failed.
    if (!in) return false;
    in >> text;
    return static_cast<bool>(in);
}

void fail(std::istream& in) {
    // A failed stream stops every later read, so one bad value ends the parse with all later
    // members kept as they were.
    in.setstate(std::ios::failbit);
}

void read_number(std::istream& in, double& member) {
    std::string text;
    if (!next(in, text)) return;
    std::string_view digits = text;
    // `from_chars` rejects a leading '+', so one is dropped; "+2.5" reads as 2.5. "+-1" and a lone
    // "+" are left whole, and `from_chars` rejects them.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    double value = 0.0;
    const auto got = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Rejects trailing characters ("1.5x"), out-of-range values ("1e400") and the "nan" and "inf"
    // that `from_chars` would accept; the member keeps its value.
    if (got.ec != std::errc{} || got.ptr != digits.data() + digits.size() || !std::isfinite(value))
        return fail(in);
    member = value;
}

void read_flag(std::istream& in, bool& member) {
    std::string text;
    if (!next(in, text)) return;
    // Only the exact words "0" and "1" count, so "true" or "01" fail the stream.
    if (text == "0" || text == "1") {
        member = text == "1";
    } else {
        fail(in);
    }
}

// A signed integer within 64 bits.
bool read_integer(std::istream& in, std::int64_t& value) {
    std::string text;
    if (!next(in, text)) return false;
    std::string_view digits = text;
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    // The end check rejects "1.0", and values beyond 64 bits report out of range; either way the
    // stream fails and false is returned.
    const auto got = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (got.ec != std::errc{} || got.ptr != digits.data() + digits.size()) {
        fail(in);
        return false;
    }
    return true;
}

void read_tagged(std::istream& in, double& member) {
    // Opening tag, value, closing tag. If the value fails, the closing `skip` does nothing.
    skip(in);
    read_number(in, member);
    skip(in);
}
void read_tagged_flag(std::istream& in, bool& member) {
    skip(in);
    read_flag(in, member);
    skip(in);
}
template <class Record>
void read_tagged_record(std::istream& in, Record& record) {
    // Skips the outer tag; the record's `>>` then reads its own tags inside.
    skip(in);
    in >> record;
    skip(in);
}

// The three sharpening values and the flag, after the opening tag and the version.
void read_sharpen(std::istream& in, sharpen_values& p) {
    // Any version number is accepted, but one that cannot be read fails the stream, so the values
    // after it are not read.
    skip(in);
    std::int64_t version = 0;
    read_integer(in, version);  // read and not used
    read_number(in, p.radius);
    read_number(in, p.amount);
    read_number(in, p.threshold);
    read_flag(in, p.enabled);
    skip(in);
}

void write_sharpen(std::ostream& out, std::string_view name, const sharpen_values& p) {
    open_tag(out, name);
    // Version word first, then the four values in the order `read_sharpen` expects them; the flag
    // comes last here, unlike in vignetting.
    word(out, "1");
    number(out, p.radius);
    number(out, p.amount);
    number(out, p.threshold);
    flag(out, p.enabled);
    close_tag(out, name);
}

// The ten ranges of the HSL filter in their written order, with their tag names.
template <class Filter, class Visit>
void for_each_range(Filter& f, Visit visit) {
    // Tags are not compared on reading, so this order alone pairs written values with members.
    // Writing and reading both go through these visitors, which keeps them in step; reordering
    // changes the text form.
    visit("all_hsl", f.all_hsl);
    visit("highlights_hsl", f.highlights_hsl);
    visit("midtones_hsl", f.midtones_hsl);
    visit("shadows_hsl", f.shadows_hsl);
    visit("red_hsl", f.red_hsl);
    visit("green_hsl", f.green_hsl);
    visit("blue_hsl", f.blue_hsl);
    visit("cyan_hsl", f.cyan_hsl);
    visit("magenta_hsl", f.magenta_hsl);
    visit("yellow_hsl", f.yellow_hsl);
}

template <class Filter, class Visit>
void for_each_tone(Filter& f, Visit visit) {
    visit("contrast", f.contrast);
    visit("brightness", f.brightness);
    visit("gamma", f.gamma);
    visit("highlights", f.highlights);
    visit("midtones", f.midtones);
    visit("shadows", f.shadows);
}

template <class Filter, class Visit>
void for_each_level(Filter& f, Visit visit) {
    visit("red_level", f.red_level);
    visit("green_level", f.green_level);
    visit("blue_level", f.blue_level);
    visit("rgb_level", f.rgb_level);
}

template <class Filter, class Visit>
void for_each_curve(Filter& f, Visit visit) {
    visit("red_curve", f.red_curve);
    visit("green_curve", f.green_curve);
    visit("blue_curve", f.blue_curve);
    visit("rgb_curve", f.rgb_curve);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const hsl_parameters& p) {
    // Writes only the three adjustments. Bounds, feathers and weight tables are not written, and
    // reading restores only these three values.
    open_tag(out, "hsl_parameters");
    number(out, p.hue);
    number(out, p.saturation);
    number(out, p.lightness);
    close_tag(out, "hsl_parameters");
    return out;
}

std::ostream& operator<<(std::ostream& out, const level_parameters& p) {
    open_tag(out, "level_parameters");
    // The midpoint comes third, after in_white, unlike the order the fields are declared in; `>>`
    // reads in this same order.
    for (double v : {p.in_black, p.in_white, p.midpoint, p.out_black, p.out_white}) number(out, v);
    close_tag(out, "level_parameters");
    return out;
}

std::ostream& operator<<(std::ostream& out, const curve_parameters& p) {
    open_tag(out, "curve_parameters");
    // The point count comes first, so the reader knows how many point2d groups follow.
    count(out, p.points.size());
    for (const point2d& point : p.points) {
        open_tag(out, "point2d");
        number(out, point.x);
        number(out, point.y);
        close_tag(out, "point2d");
    }
    close_tag(out, "curve_parameters");
    return out;
}

std::ostream& operator<<(std::ostream& out, const color_balance_parameters& p) {
    open_tag(out, "color_balance_parameters");
    for (double v : p.balance) number(out, v);
    close_tag(out, "color_balance_parameters");
    return out;
}

std::ostream& operator<<(std::ostream& out, const unsharp_mask_parameters& p) {
    write_sharpen(out, "unsharp_mask", p);
    return out;
}

std::ostream& operator<<(std::ostream& out, const soften_parameters& p) {
    write_sharpen(out, "soften", p);
    return out;
}

std::ostream& operator<<(std::ostream& out, const vignetting_parameters& p) {
    open_tag(out, "vignetting_filter");
    // Version word, then the flag first and the two values after it, in the order `>>` reads them.
    word(out, "1");
    flag(out, p.enabled);
    number(out, p.amount);
    number(out, p.midpoint);
    close_tag(out, "vignetting_filter");
    return out;
}

std::ostream& operator<<(std::ostream& out, const hsl_filter& f) {
    open_tag(out, "hsl_filter");
    // Version word, which the reader requires to be at least 1.
    word(out, "1");
    for_each_range(f, [&](std::string_view name, const hsl_parameters& range) {
        tagged_record(out, name, range);
    });
    tagged(out, "tint", f.tint);
    tagged(out, "temperature", f.temperature);
    tagged_flag(out, "enable_hue_rgbcym", f.enable_hue_rgbcym);
    tagged_flag(out, "enable_saturation_rgbcym", f.enable_saturation_rgbcym);
    tagged_flag(out, "enable_lightness_rgbcym", f.enable_lightness_rgbcym);
    tagged_flag(out, "enable_white_balance", f.enable_white_balance);
    close_tag(out, "hsl_filter");
    return out;
}

std::ostream& operator<<(std::ostream& out, const rgb_filter& f) {
    open_tag(out, "rgb_filter");
    word(out, "1");
    // The six tone values, each as its own tagged number.
    for_each_tone(f, [&](std::string_view name, double value) { tagged(out, name, value); });
    for_each_level(f, [&](std::string_view name, const level_parameters& level) {
        tagged_record(out, name, level);
    });
    for_each_curve(f, [&](std::string_view name, const curve_parameters& curve) {
        tagged_record(out, name, curve);
    });
    tagged_flag(out, "enable_auto_level", f.enable_auto_level);
    tagged_flag(out, "enable_tone", f.enable_tone);
    tagged_flag(out, "enable_level", f.enable_level);
    tagged_flag(out, "enable_curve", f.enable_curve);
    close_tag(out, "rgb_filter");
    return out;
}

std::istream& operator>>(std::istream& in, hsl_parameters& p) {
    skip(in);
    read_number(in, p.hue);
    read_number(in, p.saturation);
    read_number(in, p.lightness);
    skip(in);
    return in;
}

std::istream& operator>>(std::istream& in, level_parameters& p) {
    skip(in);
    for (double* v : {&p.in_black, &p.in_white, &p.midpoint, &p.out_black, &p.out_white})
        read_number(in, *v);
    skip(in);
    return in;
}

std::istream& operator>>(std::istream& in, curve_parameters& p) {
    skip(in);
    // On a stream that has already failed, the existing points are kept. Past this check they are
    // cleared, so a count that cannot be read leaves an empty curve.
    if (!in) return in;
    p.points.clear();
    std::int64_t n = 0;
    // A count of zero or less reads no points, and the next word is then taken as the closing tag.
    if (!read_integer(in, n)) return in;
    // Point by point, never trusting the count: the first point that cannot be
    // read ends the curve.
    for (; n > 0 && in; --n) {
        point2d point;
        skip(in);
        read_number(in, point.x);
        read_number(in, point.y);
        skip(in);
        // A point is added only once both coordinates and its closing tag have been read. A bad
        // point adds nothing, and the points read before it stay.
        if (!in) return in;
        p.points.push_back(point);
    }
    // The curve's closing tag.
    skip(in);
    return in;
}

std::istream& operator>>(std::istream& in, color_balance_parameters& p) {
    skip(in);
    for (double& v : p.balance) read_number(in, v);
    skip(in);
    return in;
}

std::istream& operator>>(std::istream& in, unsharp_mask_parameters& p) {
    read_sharpen(in, p);
    return in;
}

std::istream& operator>>(std::istream& in, soften_parameters& p) {
    read_sharpen(in, p);
    return in;
}

std::istream& operator>>(std::istream& in, vignetting_parameters& p) {
    skip(in);
    std::int64_t version = 0;
    read_integer(in, version);  // read and not used
    read_flag(in, p.enabled);
    read_number(in, p.amount);
    read_number(in, p.midpoint);
    skip(in);
    return in;
}

std::istream& operator>>(std::istream& in, hsl_filter& f) {
    skip(in);
    std::int64_t version = 0;
    // If the version cannot be read, the stream fails and nothing more is read. A version below 1
    // leaves every member as it was, and the next word is taken as the closing tag.
    if (read_integer(in, version) && version >= 1) {
        for_each_range(
            f, [&](std::string_view, hsl_parameters& range) { read_tagged_record(in, range); });
        read_tagged(in, f.tint);
        read_tagged(in, f.temperature);
        read_tagged_flag(in, f.enable_hue_rgbcym);
        read_tagged_flag(in, f.enable_saturation_rgbcym);
        read_tagged_flag(in, f.enable_lightness_rgbcym);
        read_tagged_flag(in, f.enable_white_balance);
    }
    // The filter's closing tag.
    skip(in);
    return in;
}

std::istream& operator>>(std::istream& in, rgb_filter& f) {
    skip(in);
    std::int64_t version = 0;
    // Same version rule as the HSL filter: the whole body is read only for version 1 or above.
    if (read_integer(in, version) && version >= 1) {
        for_each_tone(f, [&](std::string_view, double& value) { read_tagged(in, value); });
        for_each_level(
            f, [&](std::string_view, level_parameters& level) { read_tagged_record(in, level); });
        for_each_curve(
            f, [&](std::string_view, curve_parameters& curve) { read_tagged_record(in, curve); });
        read_tagged_flag(in, f.enable_auto_level);
        read_tagged_flag(in, f.enable_tone);
        read_tagged_flag(in, f.enable_level);
        read_tagged_flag(in, f.enable_curve);
    }
    skip(in);
    return in;
}

}  // namespace pix
