#pragma once

#include <string_view>

namespace vel::engine::tags {

// The exact tag texts by which the streaming code finds a package's elements.
inline constexpr std::string_view kNativeRoot = "velmoraPackage";
inline constexpr std::string_view kVeoRoot = "vers:VERSEncapsulatedObject";
inline constexpr std::string_view kFirstGenerationRoot = "quillbinder";

inline constexpr std::string_view kEntryStart = "<DocumentEncoding>";
inline constexpr std::string_view kEntryEnd = "</DocumentEncoding>";
inline constexpr std::string_view kDataStart = "<DocumentData>";
inline constexpr std::string_view kDataEnd = "</DocumentData>";
inline constexpr std::string_view kMetadataStart = "<EncodingMetadata>";
inline constexpr std::string_view kMetadataEnd = "</EncodingMetadata>";
inline constexpr std::string_view kIdentifierStart = "<FileIdentifier>";
inline constexpr std::string_view kIdentifierEnd = "</FileIdentifier>";

inline constexpr std::string_view kVeoEntryStart = "<vers:Encoding>";
inline constexpr std::string_view kVeoEntryEnd = "</vers:Encoding>";
inline constexpr std::string_view kVeoDataStart = "<vers:DocumentData>";
inline constexpr std::string_view kVeoDataEnd = "</vers:DocumentData>";
inline constexpr std::string_view kVeoMetadataStart = "<vers:EncodingMetadata>";
inline constexpr std::string_view kVeoMetadataEnd = "</vers:EncodingMetadata>";
inline constexpr std::string_view kVeoIdentifierStart = "<vers:FileIdentifier>";
inline constexpr std::string_view kVeoIdentifierEnd = "</vers:FileIdentifier>";
inline constexpr std::string_view kVeoTextStart = "<vers:Text>";
inline constexpr std::string_view kVeoTextEnd = "</vers:Text>";
inline constexpr std::string_view kVeoRecordStart = "<vers:Record>";
inline constexpr std::string_view kVeoRecordEnd = "</vers:Record>";
inline constexpr std::string_view kVeoFile = "<vers:File>";

inline constexpr std::string_view kCommentStart = "<!--";
inline constexpr std::string_view kCommentEnd = "-->";

// File keys tie an entry of an open document to its data file.
inline constexpr std::string_view kFileKeyPrefix = "WRFILEINCLUDE|FILEID";
inline constexpr std::string_view kIncludeCommentStart = "<!--WRFILEINCLUDE|FILEID";

// The processing instruction that marks a compressed entry.
inline constexpr std::string_view kCompressionTarget = "vmcompression";
inline constexpr std::string_view kCompressionProtected = "protected=\"Yes\"";
inline constexpr std::string_view kCompressionUnprotected = "protected=\"No\"";
// The processing instruction beside it that records the SHA-256 of the file that went in.
inline constexpr std::string_view kFixityTarget = "vmfixity";
// The instruction after a batch package's identifier that records its source's size and
// modification time, for the record only: readers pass over it.
inline constexpr std::string_view kSourceTarget = "vmsource";

// First-generation packages.
inline constexpr std::string_view kFirstGenerationMetaStart = "<meta>";
inline constexpr std::string_view kFirstGenerationMetaEnd = "</meta>";
inline constexpr std::string_view kEmbedStart = "<!-- WRENFDEMBEDFILE";
inline constexpr std::string_view kEmbedEnd = "WRENFDEMBEDFILE -->";

}  // namespace vel::engine::tags
