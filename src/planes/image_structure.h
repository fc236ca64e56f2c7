#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_system.h"

// What an encoded image's own structure tells before any of it is decoded: its kind, how much of
// its file decoding reads, and how many passes over the image it asks for. Read with a few
// small reads; a file that is damaged or cut short gives what can be read of it, and the image
// library then tells what is wrong in its own words.

enum class ImageKind { kJpeg, kTiff, kOther };

// The bytes at the start of a file that tell a JPEG and a TIFF (classic or BigTIFF).
inline constexpr std::size_t kKindBytes = 4;

// The kind that the first bytes of a file announce.
[[nodiscard]] ImageKind image_kind(std::string_view first_bytes);

// Where the part of a TIFF that reading its first image touches ends: the header, the first
// directory with the values it points at, and the strips or tiles of that image (the JPEG
// stream and tables of an old-style JPEG TIFF too). Other pages and whatever follows the image
// are left out; where the strips' sizes are not stated, the decoder guesses them from the file's
// size, and the whole file is needed. Never past the size the file had when it was opened.
[[nodiscard]] std::uint64_t tiff_first_image_end(const file_system::ReadableFile& file);

// How many scans of a JPEG the decoder would work through, counted no further than `limit` + 1:
// every scan of a progressive JPEG or of one whose components come in separate scans, which
// can repeat without end; one for an ordinary JPEG, whose decoder reads no further scan.
[[nodiscard]] unsigned jpeg_scans(const file_system::ReadableFile& file, unsigned limit);
