/*
 * Writes an uncompressed (stored) zip archive to an OutputFile as a stream. beginEntry writes a
 * local header with placeholder CRC and sizes. write passes bytes through while keeping a running
 * CRC-32 and size. endEntry goes back with writeAt to fill in those fields. Calls must run
 * beginEntry, writes, endEntry for each entry, with finish last; finish writes the central
 * directory and end records from the entries collected. Zip64 fields appear wherever sizes,
 * offsets or the entry count reach their 32- or 16-bit limits. Every entry carries the one DOS
 * timestamp taken when the writer is built.
 */
#include "vers/v3_zip_writer.h"

#include <ctime>

#include "engine/crc32.h"
#include "engine/errors.h"

namespace vel::vers {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kMax32 = 0xffffffffu;
constexpr std::uint16_t kMax16 = 0xffffu;
constexpr std::uint16_t kZip64Id = 0x0001;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kVersionPlain = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kMadeByUnix = 3 << 8;
// Unix mode 0100644 (regular file, rw-r--r--) goes in the high 16 bits of the external attributes,
// read as Unix because the made-by host byte is 3.
constexpr std::uint32_t kRegularFileMode = 0100644u << 16;

// Zip fields are little-endian, so bytes are appended low first: put32(0x04034b50) gives 50 4b 03
// 04.
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v & kMax32));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// A name with any byte at or above 0x80 gets the UTF-8 flag (bit 11); pure ASCII names get no
// flag.
bool isAscii(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// A value at or above 0xffffffff is written as 0xffffffff, which tells readers to take the real
// value from the Zip64 extra field.
std::uint32_t clamp32(std::uint64_t v) {
    return v >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(v);
}

}  // namespace

ZipWriter::ZipWriter(engine::OutputFile& out) : out_(out) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // DOS dates count years from 1980 and cannot go earlier. Seconds are halved: 14:37:59 packs as
    // (14<<11)|(37<<5)|29 = 29885.
    const int year = local.tm_year + 1900 < 1980 ? 1980 : local.tm_year + 1900;
    dosTime_ = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                          (local.tm_sec / 2));
    dosDate_ = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
}

void ZipWriter::beginEntry(std::string name, std::optional<std::uint64_t> sizeHint) {
    if (open_) {
        throw engine::VelError("Internal error: a zip entry was started inside another.");
    }
    if (name.size() > kMax16) {
        throw engine::VelError("A name inside the object is longer than a zip allows: " + name);
    }
    Entry entry;
    entry.name = std::move(name);
    entry.offset = out_.bytesWritten();
    // With no hint, or a hint of 0xffffffff or more, the size may not fit 32 bits, so a Zip64
    // extra field is reserved now, before any data follows.
    entry.localZip64 = !sizeHint || *sizeHint >= kMax32;

    std::string header;
    put32(header, kLocalSignature);
    put16(header, entry.localZip64 ? kVersionZip64 : kVersionPlain);
    put16(header, isAscii(entry.name) ? 0 : kUtf8Flag);
    put16(header, 0);  // stored
    put16(header, dosTime_);
    put16(header, dosDate_);
    put32(header, 0);  // CRC, completed by endEntry
    // Zip64 local headers hold 0xffffffff in both size fields and carry the real sizes in a
    // 20-byte extra: a 4-byte id and length, then two 8-byte sizes.
    put32(header, entry.localZip64 ? static_cast<std::uint32_t>(kMax32) : 0);
    put32(header, entry.localZip64 ? static_cast<std::uint32_t>(kMax32) : 0);
    put16(header, static_cast<std::uint16_t>(entry.name.size()));
    put16(header, entry.localZip64 ? 20 : 0);
    header += entry.name;
    if (entry.localZip64) {
        put16(header, kZip64Id);
        put16(header, 16);
        put64(header, 0);
        put64(header, 0);
    }
    out_.write(header);
    entries_.push_back(std::move(entry));
    open_ = true;
    crc_ = 0;
}

void ZipWriter::write(const char* data, std::size_t size) {
    crc_ = engine::crc32Update(crc_, reinterpret_cast<const unsigned char*>(data), size);
    out_.write(data, size);
    entries_.back().size += size;
}

// crcAfter replaces the running value, so it must be the CRC-32 of all the entry's bytes so far,
// these included.
void ZipWriter::write(const char* data, std::size_t size, std::uint32_t crcAfter) {
    crc_ = crcAfter;
    out_.write(data, size);
    entries_.back().size += size;
}

void ZipWriter::endEntry() {
    Entry& entry = entries_.back();
    entry.crc = crc_;
    open_ = false;
    std::string fields;
    put32(fields, entry.crc);
    if (entry.localZip64) {
        put32(fields, static_cast<std::uint32_t>(kMax32));
        put32(fields, static_cast<std::uint32_t>(kMax32));
        // The CRC and the two sizes begin 14 bytes into the local header, after the signature,
        // version, flags, method, time and date.
        out_.writeAt(entry.offset + 14, fields.data(), fields.size());
        std::string sizes;
        put64(sizes, entry.size);
        put64(sizes, entry.size);
        // The Zip64 sizes follow the 30-byte fixed header, the name, and the extra field's 4-byte
        // id and length.
        out_.writeAt(entry.offset + 30 + entry.name.size() + 4, sizes.data(), sizes.size());
        return;
    }
    // A plain header has room only for 32-bit sizes, and its data is already written, so an
    // undersized hint cannot be repaired.
    if (entry.size >= kMax32) {
        throw engine::VelError("Internal error: a zip entry outgrew the size it was started with.");
    }
    put32(fields, static_cast<std::uint32_t>(entry.size));
    put32(fields, static_cast<std::uint32_t>(entry.size));
    out_.writeAt(entry.offset + 14, fields.data(), fields.size());
}

void ZipWriter::addEntry(std::string name, std::string_view data) {
    // The exact size is known here, so entries under 0xffffffff bytes get a plain header.
    beginEntry(std::move(name), data.size());
    write(data.data(), data.size());
    endEntry();
}

void ZipWriter::finish() {
    const std::uint64_t directoryStart = out_.bytesWritten();
    std::string record;
    for (const Entry& entry : entries_) {
        record.clear();
        // Only the fields that overflow go into the extra, sizes before offset. For example, a
        // 10-byte entry at offset 5 GiB gets an 8-byte extra holding just the offset.
        const bool bigSize = entry.size >= kMax32;
        const bool bigOffset = entry.offset >= kMax32;
        std::string extra;
        if (bigSize || bigOffset) {
            put16(extra, kZip64Id);
            put16(extra, static_cast<std::uint16_t>((bigSize ? 16 : 0) + (bigOffset ? 8 : 0)));
            if (bigSize) {
                put64(extra, entry.size);
                put64(extra, entry.size);
            }
            if (bigOffset) {
                put64(extra, entry.offset);
            }
        }
        // Version 45 is needed when either the central or the local header carries Zip64 data.
        const std::uint16_t version =
            extra.empty() && !entry.localZip64 ? kVersionPlain : kVersionZip64;
        put32(record, kCentralSignature);
        put16(record, static_cast<std::uint16_t>(kMadeByUnix | kVersionZip64));
        put16(record, version);
        put16(record, isAscii(entry.name) ? 0 : kUtf8Flag);
        put16(record, 0);
        put16(record, dosTime_);
        put16(record, dosDate_);
        put32(record, entry.crc);
        put32(record, clamp32(entry.size));
        put32(record, clamp32(entry.size));
        put16(record, static_cast<std::uint16_t>(entry.name.size()));
        put16(record, static_cast<std::uint16_t>(extra.size()));
        put16(record, 0);  // comment
        put16(record, 0);  // disk
        put16(record, 0);  // internal attributes
        put32(record, kRegularFileMode);
        put32(record, clamp32(entry.offset));
        record += entry.name;
        record += extra;
        out_.write(record);
    }
    const std::uint64_t directoryEnd = out_.bytesWritten();
    const std::uint64_t directorySize = directoryEnd - directoryStart;
    const std::uint64_t count = entries_.size();
    record.clear();
    // When the count, directory start or directory size overflows, the Zip64 end record and its
    // locator come first. 44 is that record's length less its signature and length fields. The
    // locator points at directoryEnd, where the Zip64 record starts, and declares one disk.
    if (count >= kMax16 || directoryStart >= kMax32 || directorySize >= kMax32) {
        put32(record, kZip64EndSignature);
        put64(record, 44);
        put16(record, static_cast<std::uint16_t>(kMadeByUnix | kVersionZip64));
        put16(record, kVersionZip64);
        put32(record, 0);
        put32(record, 0);
        put64(record, count);
        put64(record, count);
        put64(record, directorySize);
        put64(record, directoryStart);
        put32(record, kZip64LocatorSignature);
        put32(record, 0);
        put64(record, directoryEnd);
        put32(record, 1);
    }
    // The classic end record is always written, with overflowing fields set to their all-ones
    // markers.
    const std::uint16_t count16 = count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count);
    put32(record, kEndSignature);
    put16(record, 0);
    put16(record, 0);
    put16(record, count16);
    put16(record, count16);
    put32(record, clamp32(directorySize));
    put32(record, clamp32(directoryStart));
    put16(record, 0);
    out_.write(record);
}

}  // namespace vel::vers
