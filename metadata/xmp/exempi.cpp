/*
 * Puts every call into the XMP toolkit behind one process-wide recursive lock, and starts the
 * toolkit once for the process through keep_xmp_toolkit_started. A session takes the lock first
 * and then asks for that start, so the start and the session's later calls run under the same
 * lock. xmp_initialize and xmp_terminate take the lock as well, even when their thread already
 * holds it. The toolkit's error ids are turned into short texts for messages.
 */
#include "metadata/xmp/exempi.h"

#include "metadata/xmp/xmp_toolkit.h"

namespace meta {

namespace {

// Recursive because one thread takes it more than once: a session holds it while
// keep_xmp_toolkit_started and then xmp_initialize lock it again, which a plain mutex would
// deadlock on.
std::recursive_mutex& toolkit_mutex() {
    static std::recursive_mutex toolkit;
    return toolkit;
}

}  // namespace

bool xmp_initialize() {
    const auto toolkit = lock_xmp_toolkit();
    // A failed start registers nothing and gives false.
    if (!xmp_init()) return false;
    // Ending the toolkit forgets registered namespaces, so every start registers ours again.
    xmp_register_namespace(kv_namespace_uri().c_str(), "kv", nullptr);
    xmp_register_namespace(zenta_namespace_uri().c_str(), "zenta", nullptr);
    return true;
}

void xmp_terminate() {
    const auto toolkit = lock_xmp_toolkit();
    ::xmp_terminate();
}

bool keep_xmp_toolkit_started() {
    const auto toolkit = lock_xmp_toolkit();
    // A failed start leaves this false, so the next call tries to start the toolkit again.
    static bool started = false;  // read and written under the lock only
    if (!started) started = xmp_initialize();
    return started;
}

std::unique_lock<std::recursive_mutex> lock_xmp_toolkit() {
    return std::unique_lock<std::recursive_mutex>(toolkit_mutex());
}

namespace exempi {

// lock_ is declared before started_, so it is initialised first and the start happens under the
// lock.
session::session() : lock_(lock_xmp_toolkit()), started_(keep_xmp_toolkit_started()) {}

error last_error() {
    // The toolkit reports its ids as negative numbers: for example -106 becomes id 106, with the
    // text "Parse error".
    const long id = -static_cast<long>(xmp_get_error());
    return {id, error_text(id)};
}

std::string_view error_text(long id) {
    // Any id not listed here, for example 999, gets the generic text in the default case.
    switch (id) {
        case 0:
            return "Unknown error";
        case 1:
            return "Not yet done";
        case 2:
            return "Feature unavailable";
        case 3:
            return "Bad object";
        case 4:
            return "Bad parameter";
        case 5:
            return "Bad value";
        case 6:
            return "Assertion failure";
        case 7:
            return "Enforcement failure";
        case 8:
            return "Unimplemented";
        case 9:
            return "Internal failure";
        case 10:
            return "Deprecated";
        case 11:
            return "External failure";
        case 12:
            return "User abort";
        case 13:
            return "Standard exception";
        case 14:
            return "Unknown exception";
        case 15:
            return "Out of memory";
        case 101:
            return "Bad schema";
        case 102:
            return "Bad XPath";
        case 103:
            return "Bad options";
        case 104:
            return "Bad index";
        case 105:
            return "Bad iteration position";
        case 106:
            return "Parse error";
        case 107:
            return "Serialization error";
        case 108:
            return "Bad file format";
        case 109:
            return "No file handler";
        case 110:
            return "Too large for JPEG";
        case 201:
            return "XML parsing failure";
        case 202:
            return "Invalid RDF";
        case 203:
            return "Invalid XMP";
        case 204:
            return "Empty iterator";
        case 205:
            return "Bad Unicode";
        case 206:
            return "Bad TIFF";
        case 207:
            return "Bad JPEG";
        case 208:
            return "Bad PSD";
        case 209:
            return "Bad Photoshop resources";
        case 210:
            return "Bad IPTC";
        case 211:
            return "Bad MPEG";
        default:
            return "XMP toolkit error";
    }
}

}  // namespace exempi
}  // namespace meta
