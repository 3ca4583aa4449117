// Test helpers for the ingest: a temporary home whose Trash receives what an ingest lets go, a
// census of every file under a folder by SHA-256 digest, and items built by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "desktop/ingest_item.h"
#include "foundation/sha256.h"
#include "foundation/url.h"
#include "tests/foundation/folder_fixture.h"

namespace osb::test {

// GLib reads HOME and XDG_DATA_HOME once, at its first use, so one temporary home serves the
// whole process and must be in place before the first GLib call. Work folders are made beside
// it, on the device of $HOME, so that what goes to the Trash lands in its Trash.
inline const temp_folder& ingest_home() {
    static const temp_folder home;
    static const bool set = [] {
        const std::string data = home.folder("data");
        return ::setenv("HOME", home.path().c_str(), 1) == 0 &&
               ::setenv("XDG_DATA_HOME", data.c_str(), 1) == 0;
    }();
    EXPECT_TRUE(set);
    return home;
}

inline std::string trash_files_folder() {
    return ingest_home() / "data/Trash/files";
}

inline std::string digest_of_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    sha256_hasher hasher;
    static thread_local std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hasher.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    sha256_digest digest;
    EXPECT_TRUE(hasher.finish(digest));
    return sha256_hex(digest);
}

// Every regular file under root: its path relative to root and the digest of its bytes.
using census = std::map<std::string, std::string>;

inline census take_census(const std::string& root) {
    census out;
    std::error_code error;
    if (!std::filesystem::exists(root, error)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->is_regular_file(error) && !it->is_symlink(error))
            out[std::filesystem::relative(it->path(), root).string()] =
                digest_of_file(it->path().string());
    }
    return out;
}

// The digests found in after but not in before (as many times as they were added).
inline std::multiset<std::string> added_digests(const census& before, const census& after) {
    std::multiset<std::string> out;
    for (const auto& [path, digest] : after) {
        const auto it = before.find(path);
        if (it == before.end() || it->second != digest) out.insert(digest);
    }
    return out;
}

inline std::multiset<std::string> digests_of(const census& files) {
    std::multiset<std::string> out;
    for (const auto& [path, digest] : files) out.insert(digest);
    return out;
}

// The hidden temporaries a copy works under, anywhere under root.
inline std::vector<std::string> leftover_temporaries(const std::string& root) {
    std::vector<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->path().filename().string().rfind(".copy-", 0) == 0)
            out.push_back(it->path().string());
    }
    return out;
}

// An item from local paths (an empty backup path: no backup), with the sidecar extensions
// ".xmp" and ".XMP".
inline ingest_item local_item(const std::string& source, const std::string& destination,
                              const std::string& backup, std::uint8_t operation,
                              std::uint8_t policy) {
    ingest_item item;
    item.source.url = make_url(source);
    item.destination.url = make_url(destination);
    if (!backup.empty()) item.backup.url = make_url(backup);
    item.sidecar_extensions = {".xmp", ".XMP"};
    item.operation = operation;
    item.collision_policy = policy;
    return item;
}

}  // namespace osb::test
