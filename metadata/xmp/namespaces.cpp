/*
 * Builds two XMP namespace URIs from a build-time host name, and refuses to compile without one.
 */
#include "metadata/xmp/xmp_toolkit.h"

#ifndef KV_XMP_NAMESPACE_HOST
#error "KV_XMP_NAMESPACE_HOST must name the host of the product's XMP namespaces"
#endif

namespace meta {

std::string kv_namespace_uri() {
    return "http://" KV_XMP_NAMESPACE_HOST "/kestrelview/1.1/";
}

std::string zenta_namespace_uri() {
    return "http://" KV_XMP_NAMESPACE_HOST "/zenta/1.0/";
}

}  // namespace meta
