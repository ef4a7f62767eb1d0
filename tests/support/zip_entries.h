/*
 * readZipEntries loads every entry of an archive into memory in index order. writeZipEntries
 * writes such a list back as a new archive, replacing any file at the path, and findEntry picks
 * one entry by name for a test to change. Entry names ending in "/" are written as directory
 * entries.
 */
#pragma once
// Reads a zip into its entries and writes entries as a zip, so that tests can make changed
// copies of a fixture (a byte changed, an entry added or taken away) at run time.

#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vel::test {

struct ZipEntry {
    std::string name;
    std::string data;
};

// Throws when the archive cannot be opened; each entry's data is read with one zip_fread into a
// buffer sized from zip_stat.
inline std::vector<ZipEntry> readZipEntries(const std::filesystem::path& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) {
        throw std::runtime_error("cannot open " + path.string());
    }
    std::vector<ZipEntry> entries;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry entry{st.name, std::string(st.size, '\0')};
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (st.size > 0) {
            zip_fread(file, entry.data.data(), st.size);
        }
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    // The archive was only read, so zip_discard closes it without writing anything back.
    zip_discard(zip);
    return entries;
}

// `store` keeps every entry uncompressed.
inline void writeZipEntries(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
                            bool store = false) {
    int error = 0;
    // ZIP_TRUNCATE drops the entries of any existing file at path.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const ZipEntry& e : entries) {
        // The source only points into e.data, and libzip reads it at zip_close, so entries must
        // stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
        // A name ending in "/" becomes a directory entry, which takes no source.
        const zip_int64_t index = !e.name.empty() && e.name.back() == '/'
                                      ? zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8)
                                      : zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // On failure the archive has not taken over the source, so it is freed here.
        if (index < 0) {
            zip_source_free(source);
            const std::string why = zip_strerror(zip);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + e.name + ": " + why);
        }
        // The unused source of a directory entry is freed as well.
        if (!e.name.empty() && e.name.back() == '/') {
            zip_source_free(source);
        }
        if (store) {
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
    }
    // zip_close writes the archive; when it fails the handle stays open and is discarded.
    if (zip_close(zip) != 0) {
        const std::string why = zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error("cannot write " + path.string() + ": " + why);
    }
}

// Returns the first entry with exactly that name, or nullptr; the pointer is valid only while the
// vector is not resized.
inline ZipEntry* findEntry(std::vector<ZipEntry>& entries, std::string_view name) {
    for (ZipEntry& e : entries) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace vel::test
