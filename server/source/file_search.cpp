// The photo search of the desktop data source: the paths of the indexed photos that match a
// query, from the search index in the Preferences folder.
#include "foundation/open_option.h"
#include "foundation/standard_folders.h"
#include "server/search/search_index.h"
#include "server/source/desktop_data_source.h"

namespace osb {

bool desktop_data_source::fs_search_file_list(const std::string& query, const std::string& order,
                                              string_list& paths) {
    std::string preferences;
    if (!preferences_folder(preferences)) return true;
    search_index_path = preferences + "/ZENTA_search.idx";
    db_search index;
    open_options found;
    // A failed search finds nothing (the reason is in the log); only a refusal answers an error.
    if (index.open_default()) (void)index.search(query, order, found);
    (void)index.close();
    if (index.refused()) return false;
    paths_from_open_options(found, paths);
    return true;
}

}  // namespace osb
