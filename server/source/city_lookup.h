// osb::db_city_to_gps: the coordinates of a city from the city database "city2gps.sql" in the
// user's Pictures folder (tables country_code (code, country) and city_gps (city, country,
// latitude, longitude)), supplied outside the application. The database is only read: a
// missing file stays missing and gives no coordinates.
#pragma once

#include <string>

#include "foundation/sqlite_db.h"

namespace osb {

// The path of the city database last opened by open_default; "city2gps.sql" until then.
// Written on the request worker thread only.
extern std::string city_database_path;

// The LIKE escape of the city names (ESCAPE '\').
using sql::escape_like;

class db_city_to_gps {
  public:
    db_city_to_gps();
    virtual ~db_city_to_gps();
    db_city_to_gps(const db_city_to_gps&) = delete;
    db_city_to_gps& operator=(const db_city_to_gps&) = delete;

    // Opens "city2gps.sql" in the Pictures folder; false when there is no such file.
    [[nodiscard]] bool open_default();
    // Opens the database read-only; prints "Can't open database: %s\n" and answers false when
    // it cannot be opened.
    [[nodiscard]] bool open(const std::string& path);
    // Closes the connection; true when one was open.
    [[nodiscard]] bool close();

    // The first city row of that name (compared without regard to ASCII case) in the country
    // whose code the country name gives; true with both texts set when one was found.
    [[nodiscard]] bool get_gps_from_city(const std::string& country, const std::string& city,
                                         std::string& latitude, std::string& longitude);

  private:
    sql::connection db_{"server"};
};

}  // namespace osb
