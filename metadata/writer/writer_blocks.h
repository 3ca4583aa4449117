// The blocks one metadata-writer call works on (the Exif or TIFF structure, the Photoshop
// resources, the IPTC IIM block and the XMP object) and the application of the caller's tags
// to them, which keeps the Exif field, the IIM dataset and the XMP property of the same
// information in agreement.
#pragma once

#include <optional>

#include "metadata/tag.h"
#include "metadata/writer/iptc_block.h"
#include "metadata/writer/psir_block.h"
#include "metadata/writer/tiff_block.h"
#include "metadata/writer/xmp_packet.h"

namespace meta {

struct writer_blocks {
    std::optional<tiff_block> exif;
    std::optional<psir_block> psir;
    std::optional<iptc_block> iptc;
    std::optional<xmp_packet> xmp;

    // The block, made empty when the file had none.
    tiff_block& need_exif();
    iptc_block& need_iptc();
    xmp_packet& need_xmp();
};

// Applies one tag. False when the whole call must end without writing anything: a group the
// writer does not know, a value it refuses (an orientation outside 1..8, a number that is not
// one), or an edit the XMP toolkit refuses. Tags that change nothing (an unknown XMP prefix,
// a date that is not ISO 8601, an unknown user-comment form) print why and give true.
[[nodiscard]] bool apply_tag(writer_blocks& blocks, const tag& t);

// The date reconciliation: the value as an ISO 8601 date goes to the Exif date (selector 1
// DateTimeOriginal, 2 DateTimeDigitized, 4 DateTime) and its sub-seconds, the IIM date and
// time (selectors 1 and 2) and the XMP date property.
[[nodiscard]] bool reconcile_date(writer_blocks& blocks, std::string value, int selector);

}  // namespace meta
