#include "server/source/desktop_data_source.h"

#include "metadata/xmp/xmp_toolkit.h"

namespace osb {

desktop_data_source::desktop_data_source(bool init_metadata)
    : toolkit_lock_(meta::lock_xmp_toolkit()) {
    if (init_metadata) metadata_started_ = meta::xmp_initialize();
}

desktop_data_source::~desktop_data_source() {
    if (metadata_started_) meta::xmp_terminate();
}

}  // namespace osb
