// Default ingest settings, token binding and the building of work items.
#include "desktop/ingest_options.h"

#include <algorithm>
#include <limits>

#include "foundation/file_ops.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/url.h"
#include "metadata/file_info.h"

namespace osb {
namespace {

constexpr std::string_view log_subsystem = "desktop";

// No file name holds more characters than this, so a wider counter only wastes memory.
constexpr std::int32_t widest_counter = 255;

// The default destination folder puts year, month and day each between sub_folder tokens, which
// are bound to "/", giving YYYY/MM/DD nesting. The backup folder joins them with "<->" into a
// single YYYY-MM-DD folder.
constexpr std::string_view default_file_name =
    "<custom_name><current_year><current_month><current_day><counter>";
constexpr std::string_view default_folder =
    "<sub_folder><current_year><sub_folder><current_month><sub_folder><current_day><sub_folder>";
constexpr std::string_view default_backup_folder =
    "<sub_folder><current_year><-><current_month><-><current_day><sub_folder>";

void start_template(name_pattern& pattern, std::string_view text, std::string_view separator) {
    pattern.pattern = text;
    pattern.separator = separator;
}

// Adds a slash only to a non-empty path that lacks one, so "" stays "" and "/a/" does not become
// "/a//".
void append_slash(std::string& path) {
    if (!path.empty() && path.back() != '/') path += '/';
}

// index + start, zero-filled to the width after any sign as "%0*d" writes it; 64-bit, so no sum
// of two settings overflows.
std::string counter_text(std::int32_t index, std::int32_t start, std::int32_t width) {
    // Index 0, start 1, width 4 gives "0001". Index 0, start -6, width 4 gives "-6", and two zeros
    // go in after the sign: "-006". A negative width clamps to 0 (no padding); 300 clamps to 255.
    const std::int64_t value = std::int64_t{index} + std::int64_t{start};
    std::string text = std::to_string(value);
    const auto wanted = static_cast<std::size_t>(std::clamp(width, 0, widest_counter));
    if (wanted > text.size()) text.insert(value < 0 ? 1 : 0, wanted - text.size(), '0');
    return text;
}

// Whether a name made from the templates steps up a folder: a ".." among its parts. A card's
// file names bind "<original_name>", and a file named "...jpg" binds it to "..".
bool climbs(std::string_view made) {
    // "a/../b" is checked part by part: "a", then ".." returns true. The loop runs while start <=
    // size, so the empty part after a trailing slash is checked too. "..." is not "..", so it
    // passes.
    std::size_t start = 0;
    while (start <= made.size()) {
        std::size_t end = made.find('/', start);
        if (end == std::string_view::npos) end = made.size();
        if (made.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// A string without "://" is taken as a plain path; a url counts as local only with the file
// scheme.
bool is_local(std::string_view url) {
    return url.find("://") == std::string_view::npos || url_scheme(url) == url_scheme_file;
}

}  // namespace

// Absolute here means only a leading '/'.
bool is_ingest_folder(std::string_view folder) {
    return !folder.empty() && folder.front() == '/';
}

// Both folders are cleared, so build_ingest_items refuses until the caller sets a destination.
void default_ingest_options(ingest_options& s) {
    s.separator.clear();
    s.custom_name = "IMG";
    s.counter_start = 1;
    s.counter_digits = 4;
    s.destination_folder.clear();
    s.backup_folder.clear();

    // The destination's and the backup's file names start alike.
    const auto file_name_template = [&s](name_pattern& file) {
        start_template(file, default_file_name, s.separator);
        file.add(token_custom_name, s.custom_name);
        file.add(token_counter, "");
        file.add(token_separator_minus, "-");
        file.add(token_separator_underscores, "_");
        file.clear_dates();
    };
    file_name_template(s.file_name_pattern);

    name_pattern& folder = s.folder_pattern;
    start_template(folder, default_folder, "");
    folder.add(token_sub_folder, "/");
    folder.add(token_separator_minus, "-");
    folder.add(token_separator_underscores, "_");
    folder.add(token_custom_name, s.custom_name);
    folder.clear_dates();

    file_name_template(s.backup_file_name_pattern);

    name_pattern& backup_folder = s.backup_folder_pattern;
    start_template(backup_folder, default_backup_folder, "");
    // Only the backup folder template binds "<->", which its default text uses between the date
    // parts.
    backup_folder.add("<->", "-");
    backup_folder.add(token_sub_folder, "/");
    backup_folder.add(token_separator_minus, "-");
    backup_folder.add(token_separator_underscores, "_");
    backup_folder.add(token_custom_name, s.custom_name);
    backup_folder.clear_dates();
}

void bind_ingest_tokens(const ingest_options& settings, const ingest_item& item,
                        name_pattern& pattern, const time_source& clock) {
    // The original name is the base name of the source url's path, taken whole. A name like
    // "..jpg" reaches the climbs check later.
    std::string original;
    base_name(url_path(item.source.url), original);
    pattern.set(token_original_name, original);
    pattern.set(token_sub_folder, "/");
    pattern.add(token_separator_minus, "-");
    pattern.add(token_separator_underscores, "_");
    pattern.set(token_custom_name, settings.custom_name);
    // The created and modified tokens come from the settings' working fields, which
    // build_ingest_items fills per source; call this only after they are written.
    pattern.set_dates(current_date_tokens, clock_now(clock));
    pattern.set_dates(created_date_tokens, settings.created_time);
    pattern.set_dates(modified_date_tokens, settings.modified_time);
}

std::string ingest_destination_path(const ingest_options& settings, const ingest_item& item,
                                    std::string_view base_folder, name_pattern& folder_template,
                                    name_pattern& file_name_template, std::int32_t index,
                                    const time_source& clock) {
    // Returns before binding or making folders, so a refused base folder touches nothing.
    if (!is_ingest_folder(base_folder)) return {};
    bind_ingest_tokens(settings, item, folder_template, clock);
    bind_ingest_tokens(settings, item, file_name_template, clock);
    file_name_template.separator = settings.separator;

    // The folder is expanded before the counter is bound; by default only the file-name template
    // holds <counter>.
    const std::string folder = folder_template.expand();
    file_name_template.set(token_counter,
                           counter_text(index, settings.counter_start, settings.counter_digits));
    const std::string name = file_name_template.expand();
    // Checked before make_folders, so a name that climbs creates no folder anywhere.
    if (climbs(folder) || climbs(name)) {
        logf(log_level::warning, log_subsystem,
             "ingest: the name made for %s climbs out of %.*s; it gets no destination",
             url_without_login(item.source.url).c_str(), static_cast<int>(base_folder.size()),
             base_folder.data());
        return {};
    }

    std::string path(base_folder);
    append_slash(path);
    path += folder;
    append_slash(path);
    path = normalize_path(path);
    // make_folders is always true; the copies into it tell.
    (void)make_folders(path);

    // The slash is added again after normalizing, so the file name always follows a separator.
    append_slash(path);
    path += name;
    std::string extension;
    file_extension(url_path(item.source.url), extension);
    return path + extension;
}

bool build_ingest_items(ingest_options& s, ingest_items_list& out, const time_source& clock) {
    // Backup enabled with an empty backup folder means no backup, not a refusal.
    const bool with_backup = s.backup_enabled && !s.backup_folder.empty();
    if (!is_ingest_folder(s.destination_folder) ||
        (with_backup && !is_ingest_folder(s.backup_folder))) {
        log(log_level::warning, log_subsystem,
            "ingest refused: the destination and backup folders must be absolute paths");
        return false;
    }
    // Only warns: counter_text clamps the width to 255 itself.
    if (s.counter_digits > widest_counter) {
        logf(log_level::warning, log_subsystem, "ingest counter of %d digits written with %d",
             s.counter_digits, widest_counter);
    }

    std::int32_t index = 0;
    // By index and by copy: a handler of the delegate may change the list.
    for (std::size_t i = 0; i < s.sources.size(); ++i) {
        const open_option source = s.sources[i];
        ingest_item item;
        item.source = source;

        // Defaults to the current time, so a remote source is named with now as its created and
        // modified time.
        file_info dates;
        const date_time now = clock_now(clock);
        dates.creation_time = now;
        dates.modification_time = now;
        dates.attribute_modification_time = now;
        // A remote source's path is no path on this disk.
        if (is_local(source.url)) meta::read_file_dates(url_path(source.url), dates);
        // Written into the settings so that bind_ingest_tokens, reached through
        // ingest_destination_path, sees this source's times.
        s.created_time = dates.creation_time;
        s.modified_time = dates.modification_time;

        // Runs after the dates are set but before any path is made. A handler may change the item
        // or the settings that name it.
        s.invoke(item);

        // The destination and the backup use the same index, so both carry the same counter text.
        item.destination.url = make_url(normalize_path(ingest_destination_path(
            s, item, s.destination_folder, s.folder_pattern, s.file_name_pattern, index, clock)));
        if (with_backup) {
            item.backup.url = make_url(normalize_path(
                ingest_destination_path(s, item, s.backup_folder, s.backup_folder_pattern,
                                        s.backup_file_name_pattern, index, clock)));
        }
        // Copied after invoke, so these settings replace anything a handler wrote into the item's
        // own fields.
        item.operation = s.operation;
        item.collision_policy = s.collision_policy;
        item.flag = s.flag;
        item.sidecar_extensions = s.sidecar_extensions;
        out.push_back(item);
        // Every source advances the counter; past the largest index the counter stops moving.
        if (index < std::numeric_limits<std::int32_t>::max()) ++index;
    }
    return true;
}

// Inserting a vector's own range into itself is not allowed by std::vector, since growth can
// invalidate the source iterators; a self-append therefore copies first.
void append_ingest_items(const ingest_items_list& from, ingest_items_list& to) {
    if (&from == &to) {
        const ingest_items_list copy = from;
        to.insert(to.end(), copy.begin(), copy.end());
        return;
    }
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace osb
