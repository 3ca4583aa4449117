#include "metadata/file_info.h"

#include "foundation/file_queries.h"

namespace meta {

void read_file_dates(std::string_view path, osb::file_info& info) {
    std::int64_t created = 0, modified = 0, attributes_modified = 0, size = 0;
    if (!osb::get_file_dates(path, created, modified, attributes_modified, size)) return;
    info.created = static_cast<std::time_t>(created);
    info.content_modified = static_cast<std::time_t>(modified);
    info.attributes_modified = static_cast<std::time_t>(attributes_modified);
    info.data_size = size;
}

}  // namespace meta
