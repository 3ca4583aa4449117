// Start and end of the XMP toolkit around a unit of work, and the URIs of the product's own
// XMP namespaces (prefix kv, and prefix zenta of the desktop product), which every start
// registers.
#pragma once

#include <mutex>
#include <string>

namespace meta {

// Starts the toolkit (starts nest: each must be balanced by one xmp_terminate) and registers
// the kv and zenta namespaces; false when the toolkit could not start.
[[nodiscard]] bool xmp_initialize();
void xmp_terminate();

// The toolkit is one per process and no two threads may use it (or start or end it) at once.
// Whoever reads or writes metadata on a thread of its own holds this lock meanwhile; the
// server's data source holds it for its life. It may be taken again by its holder.
std::unique_lock<std::recursive_mutex> lock_xmp_toolkit();
// The mutex behind that lock.
std::recursive_mutex& xmp_toolkit_mutex();

// "http://<host>/kestrelview/1.1/" and "http://<host>/zenta/1.0/"; the host is a build setting.
std::string kv_namespace_uri();
std::string zenta_namespace_uri();

}  // namespace meta
