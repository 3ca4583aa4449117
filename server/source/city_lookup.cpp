/*
 * Looks up a city's latitude and longitude, as text, in a read-only SQLite database. The country
 * name is first turned into a country code. The city is then matched by name within that code. A
 * connection must be opened, by open_default or open, before get_gps_from_city can find anything.
 */
#include "server/source/city_lookup.h"

#include <string_view>

#include "foundation/file_queries.h"
#include "foundation/standard_folders.h"

namespace osb {

std::string city_database_path = "city2gps.sql";

db_city_to_gps::db_city_to_gps() = default;

db_city_to_gps::~db_city_to_gps() = default;

bool db_city_to_gps::open_default() {
    std::string pictures;
    if (!pictures_folder(pictures)) return false;
    // The global path is rewritten before the existence test, so it names the Pictures-folder file
    // even when that file is missing.
    city_database_path = pictures + "/city2gps.sql";
    if (!file_exists(city_database_path)) return false;
    return open(city_database_path);
}

bool db_city_to_gps::open(const std::string& path) {
    return db_.open(path, sql::open_settings{.read_only = true});
}

bool db_city_to_gps::close() {
    return db_.close();
}

bool db_city_to_gps::get_gps_from_city(const std::string& country, const std::string& city,
                                       std::string& latitude, std::string& longitude) {
    if (!db_.is_open()) return false;
    // The country's code: with several rows the last one wins.
    std::string code;
    {
        // escape_like makes '%' and '_' in the name match only themselves. With no matching row,
        // the code stays empty and the city is then looked up under that empty code.
        sql::statement query(db_, "SELECT code FROM country_code WHERE country LIKE ?1 ESCAPE '\\';");
        query.bind(1, sql::escape_like(country));
        while (query.step() == sql::statement::step_result::row) code = query.column_text(0);
    }
    sql::statement query(db_,
                         "SELECT latitude, longitude FROM city_gps "
                         "WHERE city LIKE ?1 ESCAPE '\\' AND country LIKE ?2 ESCAPE '\\';");
    query.bind(1, sql::escape_like(city)).bind(2, sql::escape_like(code));
    // Only one step is taken, so later rows with the same city and code are never read.
    if (query.step() != sql::statement::step_result::row) return false;  // the first row serves
    latitude = query.column_text(0);
    longitude = query.column_text(1);
    return true;
}

}  // namespace osb
