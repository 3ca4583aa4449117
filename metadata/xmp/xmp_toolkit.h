// The XMP toolkit's start (once per process) and lock, and the URIs of the product's own XMP
// namespaces (prefix kv, and prefix zenta of the desktop product), which every start
// registers.
#pragma once

#include <mutex>
#include <string>

namespace meta {

// Starts the toolkit (starts nest: each must be balanced by one xmp_terminate) and registers
// the kv and zenta namespaces; false when the toolkit could not start. Both take the lock below.
[[nodiscard]] bool xmp_initialize();
void xmp_terminate();

// Starts the toolkit once for the rest of the process (the first call that succeeds; later
// calls only say whether it is started). Every reader and writer of this module starts it
// so at first use: no request pays for a start. That start is never ended: an end at exit
// could pull the toolkit from under a thread still reading, and the system takes its memory.
[[nodiscard]] bool keep_xmp_toolkit_started();

// The toolkit is one per process, and Exempi does not guard its start and end against other
// threads nor promise that its calls may overlap (only its last error is kept per thread). So
// this module holds this lock while it works with the toolkit, and only then: around a
// packet's parse and walk, around a metadata write (whose XMP objects live from its first read
// to its commit), and in the start and end above; never while a photo's other parts or its
// pixels are read. A caller may hold it around several such calls: its holder may take it
// again.
std::unique_lock<std::recursive_mutex> lock_xmp_toolkit();

// "http://<host>/kestrelview/1.1/" and "http://<host>/zenta/1.0/"; the host is a build setting.
std::string kv_namespace_uri();
std::string zenta_namespace_uri();

}  // namespace meta
