// Angles held both as signed decimal degrees and as degrees, minutes and seconds, with the
// hemisphere they lie in: the base of latitude and longitude values and their text form.
#pragma once

#include <string>
#include <string_view>

namespace osb {

enum class hemisphere : int { west = 0, east = 1, north = 2, south = 3, plus = 4, minus = 5 };

// West, south and minus lie below zero.
[[nodiscard]] bool is_negative(hemisphere kind);
// "W", "E", "N", "S", "+" or "-".
std::string_view hemisphere_letter(hemisphere kind);

class angular_distance {
  public:
    virtual ~angular_distance() = default;

    // The kind of the stored value, and the kinds and range of this sort of angle.
    virtual hemisphere kind() const = 0;
    virtual hemisphere positive_kind() const = 0;
    virtual hemisphere negative_kind() const = 0;
    virtual int minimum() const = 0;
    virtual int maximum() const = 0;

    static double degrees_from_minutes(unsigned degrees, double minutes);
    // (seconds / 60 + minutes) / 60 + degrees, negated for a negative kind.
    static double to_decimal(unsigned degrees, unsigned minutes, double seconds, hemisphere kind);

    // Each setter sets the decimal value and the three fields; none enforces the range.
    void set_decimal(double value);
    // Only kind decides the sign: the magnitude's own sign is dropped.
    void set_magnitude(double magnitude, hemisphere kind);
    void set_dms(unsigned degrees, unsigned minutes, double seconds, hemisphere kind);
    void set_degrees_minutes(unsigned degrees, double decimal_minutes, hemisphere kind);

    double decimal() const { return decimal_; }
    unsigned degrees() const { return degrees_; }
    unsigned minutes() const { return minutes_; }
    double seconds() const { return seconds_; }
    double decimal_minutes() const { return minutes_ + seconds_ / 60; }

    // degrees°<sep>minutes'<sep>seconds"<sep>letter; the seconds with two decimals when
    // they have a fraction, else none. Seconds that round to 60 carry into the minutes,
    // and minutes that reach 60 into the degrees.
    std::string to_string(std::string_view separator) const;

  protected:
    angular_distance() = default;
    angular_distance(const angular_distance&) = default;
    angular_distance& operator=(const angular_distance&) = default;

    hemisphere kind_by_sign() const { return decimal_ >= 0 ? positive_kind() : negative_kind(); }

  private:
    void split_magnitude(double magnitude);

    double decimal_ = 0;
    unsigned degrees_ = 0;
    unsigned minutes_ = 0;
    double seconds_ = 0;
};

// North positive, -90 to 90.
class latitude final : public angular_distance {
  public:
    hemisphere kind() const override { return kind_by_sign(); }
    hemisphere positive_kind() const override { return hemisphere::north; }
    hemisphere negative_kind() const override { return hemisphere::south; }
    int minimum() const override { return -90; }
    int maximum() const override { return 90; }
};

// East positive, -180 to 180.
class longitude final : public angular_distance {
  public:
    hemisphere kind() const override { return kind_by_sign(); }
    hemisphere positive_kind() const override { return hemisphere::east; }
    hemisphere negative_kind() const override { return hemisphere::west; }
    int minimum() const override { return -180; }
    int maximum() const override { return 180; }
};

}  // namespace osb
