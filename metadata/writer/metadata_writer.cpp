// The read phase, the rebuild of JPEG and TIFF-structured files, and the commits.
#include "metadata/writer/metadata_writer.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "formats/jpeg_segments.h"
#include "formats/jpeg_signatures.h"
#include "formats/tiff_tags.h"
#include "foundation/file_queries.h"
#include "foundation/file_sidecars.h"
#include "foundation/log.h"
#include "foundation/md5.h"
#include "foundation/notifications.h"
#include "foundation/path.h"
#include "metadata/file_read.h"
#include "metadata/writer/jpeg_layout.h"
#include "metadata/writer/writer_blocks.h"
#include "metadata/xmp/exempi.h"
#include "metadata/xmp/xmp_namespaces.h"
#include "metadata/xmp_sidecar.h"

namespace meta {
namespace {

using piece = std::span<const std::uint8_t>;

namespace tiff_tag = formats::tiff_tag;
namespace psir = formats::photoshop_resource;
namespace jpeg_signature = formats::jpeg_signature;

enum class file_kind { none, jpeg, tiff };

// Blocks the four path notifications for as long as it lives (the outermost of nested ones
// clears them).
class notifications_blocked {
  public:
    notifications_blocked() {
        if (depth_++ == 0) set(true);
    }
    ~notifications_blocked() {
        if (--depth_ == 0) set(false);
    }
    notifications_blocked(const notifications_blocked&) = delete;
    notifications_blocked& operator=(const notifications_blocked&) = delete;

  private:
    static inline int depth_ = 0;  // the writer runs on one thread at a time
    static void set(bool on) {
        osb::path_notification_2.blocked = on;
        osb::path_notification_3.blocked = on;
        osb::path_notification_4.blocked = on;
        osb::path_notification_5.blocked = on;
    }
};

// The segments of a JPEG that the writer rebuilds, by index (the number of segments for a
// kind the file does not have): the last of each kind, the one the readers show; for the
// Photoshop resources, the run of adjoining segments that ends with the last one, which hold
// one block of resources between them.
struct owned_segments {
    std::size_t exif, xmp, photoshop_first, photoshop_last;
};

owned_segments find_owned(const std::vector<jpeg_segment>& segments) {
    const std::size_t none = segments.size();
    owned_segments owned{none, none, none, none};
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].role == jpeg_role::exif)
            owned.exif = i;
        else if (segments[i].role == jpeg_role::xmp)
            owned.xmp = i;
        else if (segments[i].role == jpeg_role::photoshop)
            owned.photoshop_last = i;
    }
    std::size_t& first = owned.photoshop_first = owned.photoshop_last;
    while (first < none && first > 0 && segments[first - 1].role == jpeg_role::photoshop &&
           segments[first - 1].at + segments[first - 1].size == segments[first].at)
        --first;
    return owned;
}

struct writer_state {
    // The image file: the path as the caller named it, and the file it leads to.
    std::string named_path;
    std::string path;
    file_kind kind = file_kind::none;
    file_buffer file;
    osb::file_identity file_identity;
    std::optional<jpeg_layout> layout;
    owned_segments owned{};
    std::vector<std::uint8_t> joined_resources;  // Photoshop segments joined into one block

    // The sidecar.
    sidecar_file sidecar;
    bool sidecar_loaded = false;
    bool xmp_from_sidecar = false;  // the XMP object is the existing sidecar's

    writer_blocks blocks;
};

// A symbolic link stands for the file it leads to: that file is read and replaced.
std::string resolved(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : path;
}

// The sidecar beside the image's name (beside a link, not beside the file it leads to, as
// the reader looks for it): the existing one the reader reads, under the name it has, else
// "name.xmp". An edit so never renames "name.XMP".
std::string sidecar_of(const std::string& path) {
    static const osb::string_list xmp = {".xmp"};
    const std::string chosen = chosen_xmp_sidecar(path, osb::find_sidecars(path, xmp));
    return chosen.empty() ? osb::replace_extension(path, "xmp") : resolved(chosen);
}

// Reports the XMP toolkit's last error; false.
bool toolkit_failed() {
    const auto e = exempi::last_error();
    osb::logf(osb::log_level::warning, "metadata", "## Caught XMP error\n   #%ld : %.*s", e.id,
              static_cast<int>(e.message.size()), e.message.data());
    return false;
}

bool load_sidecar(writer_state& st) {
    st.sidecar_loaded = true;
    if (!load_sidecar_xmp(st.named_path, st.sidecar, st.blocks.xmp)) return false;
    st.xmp_from_sidecar = st.sidecar.identity.exists;
    return true;
}

// An embedded packet becomes the XMP object when there is no sidecar. Beside an existing
// sidecar it adds the properties the sidecar lacks; where both hold one, the sidecar's wins.
bool take_embedded_xmp(writer_state& st, bytes_view packet) {
    auto xmp = xmp_packet::parse(packet);
    if (!xmp) return false;
    if (!st.xmp_from_sidecar) {
        st.blocks.xmp = std::move(xmp);
        return true;
    }
    return st.blocks.xmp->add_missing(*xmp) || toolkit_failed();
}

bool parse_jpeg(writer_state& st) {
    st.layout = read_jpeg_layout(st.file);
    if (!st.layout) return false;
    const auto& segments = st.layout->segments;
    const owned_segments& owned = st.owned = find_owned(segments);
    if (owned.exif < segments.size() &&
        !(st.blocks.exif = tiff_block::parse(segments[owned.exif].block)))
        return false;
    if (owned.photoshop_last < segments.size()) {
        bytes_view resources = segments[owned.photoshop_last].block;
        if (owned.photoshop_first != owned.photoshop_last) {
            for (std::size_t i = owned.photoshop_first; i <= owned.photoshop_last; ++i)
                st.joined_resources.insert(st.joined_resources.end(), segments[i].block.begin(),
                                           segments[i].block.end());
            resources = st.joined_resources;
        }
        if (!(st.blocks.psir = psir_block::parse(resources))) return false;
        if (const auto* iim = st.blocks.psir->find(psir::iptc))
            if (!(st.blocks.iptc = iptc_block::parse(iim->data()))) return false;
    }
    return owned.xmp == segments.size() || take_embedded_xmp(st, segments[owned.xmp].block);
}

bool parse_tiff(writer_state& st) {
    if (!(st.blocks.exif = tiff_block::parse(st.file))) return false;
    const tiff_block& t = *st.blocks.exif;
    for (std::uint16_t tag : {tiff_tag::iptc, tiff_tag::photoshop, tiff_tag::xmp})
        if (const tiff_entry* e = t.find(tiff_main, tag); e && e->opaque) return false;
    if (const tiff_entry* e = t.find(tiff_main, tiff_tag::iptc))
        if (!(st.blocks.iptc = iptc_block::parse(e->data()))) return false;
    if (const tiff_entry* e = t.find(tiff_main, tiff_tag::photoshop))
        if (!(st.blocks.psir = psir_block::parse(e->data()))) return false;
    if (const tiff_entry* e = t.find(tiff_main, tiff_tag::xmp))
        return take_embedded_xmp(st, e->data());
    return true;
}

bool load_file(writer_state& st) {
    file_buffer head;
    osb::file_identity identity;
    const read_result first = read_unchanged_file(st.path, head, identity, 4);
    if (first != read_result::ok) {
        osb::log(osb::log_level::warning, "metadata", "  ** Can't open file.");
        return false;
    }
    if (identity.size <= 3) {
        osb::log(osb::log_level::warning, "metadata", "  ** File too short.");
        return false;
    }
    const std::uint8_t* h = head.data.get();
    if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        st.kind = file_kind::jpeg;
    else if ((h[0] == 'I' && h[1] == 'I' && h[2] == '*' && h[3] == 0) ||
             (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == '*'))
        st.kind = file_kind::tiff;
    else
        return st.sidecar_loaded || load_sidecar(st);  // its XMP lives in the sidecar

    const read_result whole = read_unchanged_file(st.path, st.file, st.file_identity);
    if (whole == read_result::allocation_error) {
        osb::log(osb::log_level::warning, "metadata", "  ** Can't allocate file buffer.");
        return false;
    }
    if (whole != read_result::ok) {
        report_read(whole, st.path);
        return false;
    }
    if (!(st.kind == file_kind::jpeg ? parse_jpeg(st) : parse_tiff(st))) {
        osb::log(osb::log_level::warning, "metadata", "  ** Parse failure");
        return false;
    }
    return true;
}

// Sets a TIFF tag that holds a whole block: in the type the file already uses for it when
// that is a byte type, else in the tag's standard type (a LONG block is padded to whole
// values with zero bytes). Gives the bytes as stored.
bytes_view set_tiff_block(tiff_block& t, std::uint16_t tag, bytes_view block,
                          std::uint16_t standard) {
    const tiff_entry* old = t.find(tiff_main, tag);
    std::uint16_t type = standard;
    if (old && (old->type == tiff_byte || old->type == tiff_undefined)) type = old->type;
    std::vector<std::uint8_t> data(block.begin(), block.end());
    if (type == tiff_long) data.resize((data.size() + 3) / 4 * 4, 0);
    const auto count =
        static_cast<std::uint32_t>(type == tiff_long ? data.size() / 4 : data.size());
    t.set(tiff_main, tag, type, count, std::move(data));
    return t.find(tiff_main, tag)->data();
}

// The IIM block goes into the Photoshop resources with its digest (of the bytes as stored);
// a TIFF file keeps the block in its own tag, and its resources only the digest (and the
// block too when they held one).
void store_iptc(writer_state& st) {
    writer_blocks& b = st.blocks;
    if (!b.iptc || !b.iptc->changed()) return;
    const std::vector<std::uint8_t> iim = b.iptc->serialize();
    bytes_view stored = iim;
    if (st.kind == file_kind::tiff)
        stored = set_tiff_block(*b.exif, tiff_tag::iptc, iim, tiff_long);
    const osb::md5_digest digest = osb::md5(stored);
    if (!b.psir) b.psir.emplace();
    if (st.kind == file_kind::jpeg || b.psir->find(psir::iptc)) b.psir->set(psir::iptc, stored);
    b.psir->set(psir::iptc_digest, digest);
}

// The Exif stream of a JPEG: condensed, unless a maker note (whose inner offsets a new
// layout would break) or a structure the condensed form cannot carry asks for appending.
std::optional<std::vector<std::uint8_t>> exif_stream(const tiff_block& exif) {
    if (exif.find(tiff_exif, tiff_maker_note)) {
        osb::log(osb::log_level::debug, "metadata", "  -- Updating TIFF by append.");
        return exif.appended();
    }
    if (auto condensed = exif.condensed()) return condensed;
    osb::log(osb::log_level::debug, "metadata", "  -- Updating TIFF by append.");
    return exif.appended();
}

std::vector<std::uint8_t> segment(std::uint8_t marker, bytes_view signature, bytes_view body) {
    const std::size_t length = 2 + signature.size() + body.size();
    std::vector<std::uint8_t> out(2 + length);
    out[0] = 0xFF;
    out[1] = marker;
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    const auto after = std::copy(signature.begin(), signature.end(), out.begin() + 4);
    std::copy(body.begin(), body.end(), after);
    return out;
}

// A JPEG's new Exif block gets the main-directory fields that Exif requires of a JPEG: the
// resolution (from the JFIF segment when that gives one in dots per inch or centimetre, else
// 72 dots per inch) and the position of the chroma samples (centred).
void add_required_jpeg_fields(tiff_block& exif, const writer_state& st) {
    std::uint32_t x = 72, y = 72;
    std::uint16_t unit = 2;
    for (const jpeg_segment& s : st.layout->segments) {
        if (s.marker != 0xE0 || s.size < 4 + 12) continue;
        const byte_block b(bytes_view(st.file).subspan(s.at + 4, s.size - 4), true);
        if (b.u32(0) != 0x4A464946u || b.u8(4) != 0)  // "JFIF\0"
            continue;
        const auto units = b.u8(7);
        const auto dx = b.u16(8), dy = b.u16(10);
        if ((units == 1 || units == 2) && dx > 0 && dy > 0) {
            x = *dx;
            y = *dy;
            unit = *units == 1 ? 2 : 3;
        }
        break;
    }
    const std::pair<std::uint32_t, std::uint32_t> rx[] = {{x, 1}}, ry[] = {{y, 1}};
    if (!exif.find(tiff_main, tiff_tag::x_resolution))
        exif.set_rationals(tiff_main, tiff_tag::x_resolution, rx);
    if (!exif.find(tiff_main, tiff_tag::y_resolution))
        exif.set_rationals(tiff_main, tiff_tag::y_resolution, ry);
    if (!exif.find(tiff_main, tiff_tag::resolution_unit))
        exif.set_short(tiff_main, tiff_tag::resolution_unit, unit);
    if (!exif.find(tiff_main, tiff_tag::y_cb_cr_positioning))
        exif.set_short(tiff_main, tiff_tag::y_cb_cr_positioning, 1);
}

// The new JPEG file as pieces: the start marker, every segment as read (the rebuilt Exif,
// XMP and Photoshop segments in place of the ones they replace; new ones after the start
// marker in that order), then the rest of the file byte for byte.
bool rebuild_jpeg(writer_state& st, std::vector<std::vector<std::uint8_t>>& storage,
                  std::vector<piece>& pieces) {
    writer_blocks& b = st.blocks;
    store_iptc(st);

    std::optional<std::vector<std::uint8_t>> exif_segment, xmp_segment, psir_segment;
    const bool had_exif = st.owned.exif < st.layout->segments.size();
    if (b.exif && b.exif->changed() && !had_exif) add_required_jpeg_fields(*b.exif, st);
    if (b.exif && b.exif->changed()) {
        const auto stream = exif_stream(*b.exif);
        if (!stream) return false;
        if (8 + stream->size() > 65535) {
            osb::logf(osb::log_level::warning, "metadata", "  ** Exif too large, %zu.",
                      8 + stream->size());
            return false;
        }
        exif_segment = segment(formats::jpeg_marker::app1,
                               jpeg_signature::bytes_of(jpeg_signature::exif), *stream);
    }
    if (b.xmp && b.xmp->changed()) {
        const auto packet = b.xmp->serialize();
        if (!packet) return false;
        if (31 + packet->size() > 65535) {
            osb::logf(osb::log_level::warning, "metadata", "  ** XMP too large, %zu.",
                      31 + packet->size());
            return false;
        }
        xmp_segment = segment(
            formats::jpeg_marker::app1, jpeg_signature::bytes_of(xmp_segment_signature),
            bytes_view(reinterpret_cast<const std::uint8_t*>(packet->data()), packet->size()));
    }
    if (b.psir && b.psir->changed()) {
        const auto resources = b.psir->serialize();
        if (16 + resources.size() >= 65536) {
            osb::logf(osb::log_level::warning, "metadata", "  ** PSIR too large, %zu.",
                      16 + resources.size());
            return false;
        }
        psir_segment = segment(formats::jpeg_marker::app13,
                               jpeg_signature::bytes_of(jpeg_signature::photoshop), resources);
    }

    // The segments as read, each with its role.
    const bytes_view file = st.file;
    const auto& segments = st.layout->segments;
    const owned_segments& owned = st.owned;

    struct item {
        bytes_view bytes;
        int role;  // 0 other, 1 Exif, 2 XMP, 3 Photoshop
    };
    std::vector<item> items;
    std::optional<std::vector<std::uint8_t>>* replacement[4] = {nullptr, &exif_segment,
                                                                &xmp_segment, &psir_segment};
    std::uint64_t cursor = 2;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const jpeg_segment& s = segments[i];
        if (s.at > cursor) items.push_back({file.subspan(cursor, s.at - cursor), 0});  // fill bytes
        cursor = s.at + s.size;
        const int role = i == owned.exif             ? 1
                         : i == owned.xmp            ? 2
                         : i == owned.photoshop_last ? 3
                                                     : 0;
        if (role == 0 && i >= owned.photoshop_first && i < owned.photoshop_last && psir_segment)
            continue;  // joined into the rebuilt Photoshop segment
        if (role != 0 && *replacement[role]) {
            storage.push_back(std::move(**replacement[role]));
            replacement[role]->reset();
            items.push_back({storage.back(), role});
        } else {
            items.push_back({file.subspan(s.at, s.size), role});
        }
    }
    // New segments: Exif right after the start marker, XMP after the Exif segment, the
    // Photoshop segment after the XMP one.
    auto insert_after = [&](int role, std::vector<std::uint8_t>& bytes, int new_role) {
        storage.push_back(std::move(bytes));
        auto at = items.begin();
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->role != 0 && it->role <= role && it->role >= 1) at = std::next(it);
        items.insert(at, item{storage.back(), new_role});
    };
    if (exif_segment) insert_after(0, *exif_segment, 1);
    if (xmp_segment) insert_after(1, *xmp_segment, 2);
    if (psir_segment) insert_after(2, *psir_segment, 3);

    static constexpr std::uint8_t start[] = {0xFF, 0xD8};
    pieces.push_back(start);
    std::uint64_t body_at = sizeof start;
    for (const item& i : items) {
        pieces.push_back(i.bytes);
        body_at += i.bytes.size();
    }
    // The rest of the file moves with the segments; an AFCP trailer's offsets move with it.
    const std::uint64_t old_body_at = st.layout->body_at;
    const auto trailer =
        body_at != old_body_at ? find_afcp_trailer(file, old_body_at) : std::nullopt;
    const auto shifted = trailer ? shifted_afcp_trailer(file, *trailer, old_body_at,
                                                        signed_difference(body_at, old_body_at))
                                 : std::nullopt;
    if (shifted) {
        pieces.push_back(file.subspan(old_body_at, trailer->at - old_body_at));
        storage.push_back(std::move(*shifted));
        pieces.push_back(storage.back());
    } else {
        pieces.push_back(file.subspan(old_body_at));
    }
    return true;
}

// The new TIFF-structured file as pieces: the file as read wherever the edit leaves it as it
// was (a large file is written from the bytes read, not copied first), the edit's bytes
// between them.
bool rebuild_tiff(writer_state& st, std::optional<patched_stream>& storage,
                  std::vector<piece>& pieces) {
    writer_blocks& b = st.blocks;
    tiff_block& t = *b.exif;
    if (b.xmp && (b.xmp->changed() || st.xmp_from_sidecar)) {
        const auto packet = b.xmp->serialize();
        if (!packet) return false;
        set_tiff_block(
            t, tiff_tag::xmp,
            bytes_view(reinterpret_cast<const std::uint8_t*>(packet->data()), packet->size()),
            tiff_byte);
    }
    store_iptc(st);
    if (b.psir && b.psir->changed())
        set_tiff_block(t, tiff_tag::photoshop, b.psir->serialize(), tiff_byte);
    if (t.find(tiff_exif, tiff_maker_note))
        osb::log(osb::log_level::debug, "metadata", "  -- Updating TIFF by append.");
    storage = t.appended_stream();
    if (!storage) return false;
    for (const piece p : storage->pieces()) pieces.push_back(p);
    return true;
}

}  // namespace

bool load_sidecar_xmp(const std::string& path, sidecar_file& sidecar,
                      std::optional<xmp_packet>& xmp) {
    sidecar.path = sidecar_of(path);
    if (!osb::identify_path(sidecar.path, sidecar.identity)) {
        report_read(read_result::cant_open, sidecar.path);
        return false;
    }
    if (!sidecar.identity.exists) {
        xmp.emplace();
        return xmp->valid();
    }
    file_buffer bytes;
    osb::file_identity read_identity;
    const read_result result = read_unchanged_file(sidecar.path, bytes, read_identity);
    if (result != read_result::ok) {
        report_read(result, sidecar.path);
        return false;
    }
    if (!read_identity.same_as(sidecar.identity)) {
        report_read(read_result::changed, sidecar.path);
        return false;
    }
    auto parsed = xmp_packet::parse(bytes);
    if (!parsed) return toolkit_failed();
    xmp = std::move(parsed);
    return true;
}

bool write_sidecar_xmp(const sidecar_file& sidecar, const std::optional<xmp_packet>& xmp,
                       osb::pending_replacement* photo, const osb::replace_options& options) {
    notifications_blocked blocked;
    osb::pending_replacement text_file;
    std::vector<osb::pending_replacement*> files;
    if (xmp) {
        const std::optional<std::string> text = xmp->serialize();
        if (!text) return toolkit_failed();
        const piece bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
        if (!osb::prepare_replacement(sidecar.path, std::span(&bytes, 1), sidecar.identity, options,
                                      text_file)) {
            osb::log(osb::log_level::warning, "metadata", "  ** Can't open file.");
            return false;
        }
        files.push_back(&text_file);
    }
    if (photo) files.push_back(photo);
    const std::size_t failed = osb::commit_together(files);
    if (failed == files.size()) return true;
    osb::log(osb::log_level::warning, "metadata",
             files[failed] == photo ? "  ** Write failure" : "  ** Can't open file.");
    return false;
}

bool write_tags_to_file(const std::string& path_in, const tag_list& tags, const write_parts& read,
                        const write_parts& write, const osb::replace_options& options) {
    exempi::session session;
    if (!session.started()) return toolkit_failed();
    writer_state st;
    std::string path = path_in;
    if (!path.empty() && path.back() == '*') path.pop_back();
    st.named_path = path;
    st.path = resolved(path);

    // Read.
    if (read.sidecar && !load_sidecar(st)) return false;
    if (read.file() && !load_file(st)) return false;

    // Apply.
    for (const tag& t : tags)
        if (!apply_tag(st.blocks, t)) return false;

    // Build everything before anything is written.
    const bool rebuild = write.file() && st.kind != file_kind::none;
    const bool exif_or_iim_changed = (st.blocks.exif && st.blocks.exif->changed()) ||
                                     (st.blocks.iptc && st.blocks.iptc->changed());
    if (write.file() && !rebuild && exif_or_iim_changed) {
        osb::log(osb::log_level::warning, "metadata",
                 "  ** Can't write Exif or IPTC data into this kind of file.");
        return false;
    }
    const bool sidecar = write.sidecar || (write.file() && !rebuild);
    if (sidecar) {
        if (!st.sidecar_loaded && !load_sidecar(st)) return false;
        if (!st.blocks.xmp) return false;
    }
    std::vector<std::vector<std::uint8_t>> storage;
    storage.reserve(8);
    std::optional<patched_stream> tiff_storage;
    std::vector<piece> pieces;
    if (rebuild && !(st.kind == file_kind::jpeg ? rebuild_jpeg(st, storage, pieces)
                                                : rebuild_tiff(st, tiff_storage, pieces)))
        return false;

    // Write: the new photo is written in full first, the new sidecar next; then the sidecar
    // takes its place, then the photo, and a failure of the photo's commit puts the sidecar
    // back, so that either both change or neither does.
    notifications_blocked blocked;
    osb::pending_replacement photo;
    if (rebuild && !osb::prepare_replacement(st.path, pieces, st.file_identity, options, photo)) {
        osb::log(osb::log_level::warning, "metadata", "  ** Write failure");
        return false;
    }
    if (sidecar)
        return write_sidecar_xmp(st.sidecar, st.blocks.xmp, rebuild ? &photo : nullptr, options);
    if (rebuild && !photo.commit()) {
        osb::log(osb::log_level::warning, "metadata", "  ** Write failure");
        return false;
    }
    return true;
}

}  // namespace meta
