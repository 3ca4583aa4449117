// The URIs of the XMP namespaces the module names in code, one constant each, and the
// signatures of JPEG XMP segments made from them. The product's own namespaces (kv, zenta)
// have URIs that are a build setting: xmp_toolkit.h.
#pragma once

#include <string_view>

namespace meta::xmp_ns {

namespace detail {
// As arrays, so that the segment signatures below can take the closing NUL with them.
inline constexpr char basic[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr char extension[] = "http://ns.adobe.com/xmp/extension/";
}  // namespace detail

inline constexpr std::string_view xmp = detail::basic;  // prefix xmp, the XMP basic schema
inline constexpr std::string_view xmp_rights = "http://ns.adobe.com/xap/1.0/rights/";
inline constexpr std::string_view dc = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view photoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view iptc_core = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr std::string_view dicom = "http://ns.adobe.com/DICOM/";
inline constexpr std::string_view exif = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view xmp_extension = detail::extension;  // extended XMP in JPEG
// The RDF syntax, in which packets are written.
inline constexpr std::string_view rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

}  // namespace meta::xmp_ns

namespace meta {

// A JPEG APP1 segment of standard XMP begins with the XMP basic namespace's URI and a NUL;
// one of extended XMP with the extension namespace's URI and a NUL. Both with the NUL.
inline constexpr std::string_view xmp_segment_signature{xmp_ns::detail::basic,
                                                        sizeof xmp_ns::detail::basic};
inline constexpr std::string_view extended_xmp_segment_signature{xmp_ns::detail::extension,
                                                                 sizeof xmp_ns::detail::extension};

}  // namespace meta
