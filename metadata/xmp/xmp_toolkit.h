// Start and end of the XMP toolkit around a unit of work, and the URIs of the product's own
// XMP namespaces (prefix kv, and prefix zenta of the desktop product), which every start
// registers.
#pragma once

#include <string>

namespace meta {

// Starts the toolkit (starts nest: each must be balanced by one xmp_terminate) and registers
// the kv and zenta namespaces; false when the toolkit could not start.
bool xmp_initialize();
void xmp_terminate();

// "http://<host>/kestrelview/1.1/" and "http://<host>/zenta/1.0/"; the host is a build setting.
std::string kv_namespace_uri();
std::string zenta_namespace_uri();

}  // namespace meta
