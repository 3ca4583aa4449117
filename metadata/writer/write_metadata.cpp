// The writer's entry points: which parts each reads and writes.
#include "metadata/writer/write_metadata.h"

#include <cstdio>
#include <exception>

#include "foundation/log.h"
#include "foundation/path.h"
#include "metadata/writer/metadata_writer.h"

namespace meta {
namespace {

// Semicolon-separated extensions; both option lists start from this one.
constexpr const char* writer_sidecar_list =
    ".CRW;.CR2;.NEF;.RAF;.3FR;.RAW;.MEF;.ORF;.PEF;.ARW;.NRW;.RW2;.SRW;.X3F;.MOV;.PNG;.styleml";

// Shared by every call. get_write_metadata_option hands out a reference, so changing it changes
// which paths count as sidecar files.
write_metadata_option global_option;

bool is_writer_sidecar_file(const std::string& path) {
    std::string p = path;
    // A trailing '*' is ignored for the extension check.
    if (!p.empty() && p.back() == '*') p.pop_back();
    return osb::has_extension(p, global_option.sidecar_extensions);
}

constexpr write_parts sidecar_only{true, false, false, false, false};
constexpr write_parts sidecar_and_file{true, true, false, true, true};
constexpr write_parts whole_file{false, true, true, true, true};
constexpr write_parts xmp_only{false, false, true, false, false};

// Any exception from the write is logged as a warning and reported as false. The same parts are
// passed for both part arguments.
bool guarded(const std::string& path, const tag_list& tags, const write_parts& parts) {
    try {
        return write_tags_to_file(path, tags, parts, parts);
    } catch (const std::exception& e) {
        osb::logf(osb::log_level::warning, "metadata", "## %s", e.what());
    } catch (...) {
        osb::log(osb::log_level::warning, "metadata", "## Unknown exception");
    }
    return false;
}

}  // namespace

write_metadata_option::write_metadata_option()
    : extensions(writer_sidecar_list), sidecar_extensions(writer_sidecar_list) {}

write_metadata_option& get_write_metadata_option() {
    return global_option;
}

bool write_metadata(const std::string& path, const tag_list& tags) {
    return guarded(path, tags, is_writer_sidecar_file(path) ? sidecar_and_file : whole_file);
}

bool write_xmp_metadata(const std::string& path, const tag_list& tags) {
    return guarded(path, tags, is_writer_sidecar_file(path) ? sidecar_only : xmp_only);
}

// Differs from write_metadata only for sidecar-extension paths, which get the sidecar-only parts.
bool write_metadata_exclusive(const std::string& path, const tag_list& tags) {
    return guarded(path, tags, is_writer_sidecar_file(path) ? sidecar_only : whole_file);
}

// Same parts as write_metadata, but exceptions reach the caller.
bool write_metadata_unguarded(const std::string& path, const tag_list& tags) {
    const write_parts& parts = is_writer_sidecar_file(path) ? sidecar_and_file : whole_file;
    return write_tags_to_file(path, tags, parts, parts);
}

}  // namespace meta
