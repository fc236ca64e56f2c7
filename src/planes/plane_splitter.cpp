#include "planes/plane_splitter.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "planes/library_messages.h"
#include "platform/file_system.h"
#include "platform/library_output.h"
#include "platform/path.h"
#include "platform/whole_file.h"

namespace {

struct Plane {
  int channel;  // Index into the loaded image's blue, green, red channels.
  const char* prefix;
};

// Written in this order.
constexpr std::array<Plane, 3> kPlanes{{{2, "R_"}, {1, "G_"}, {0, "B_"}}};

// The library's own log lines would mix with ours on standard error.
void silence_image_library() {
  static std::once_flag once;
  std::call_once(once,
                 [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); });
}

// Why the library gave no image for `image_name`: in the system's words where the file cannot
// be read at all, and otherwise in the library's.
std::string load_failure(const std::string& image_name, const LibraryOutputCapture& said) {
  if (const int reason = file_system::unreadable_reason(image_name)) return std::strerror(reason);
  const LoaderComplaint complaint = loader_complaint(said.stream_text());
  switch (complaint.stage) {
    case LoaderComplaint::Stage::kHeader:
      return "the image library does not read this kind of image: " + complaint.reason;
    case LoaderComplaint::Stage::kData:
      return "the image library could not decode it: " + complaint.reason;
    case LoaderComplaint::Stage::kNone:
      break;
  }
  // A codec library that gave up may still have said why, as libjpeg does for a file cut short.
  const std::vector<std::string> lines = printed_lines(said.stdio_text());
  std::string failure = "not a decodable image";
  for (std::size_t i = 0; i < lines.size(); ++i) failure += (i == 0 ? ": " : "; ") + lines[i];
  return failure;
}

// Decodes the file as an 8-bit blue-green-red image; empty when it cannot. The library reads
// the file itself where it can open it by name, which lets libjpeg say when a file ends early.
cv::Mat read_colour_image(const std::string& image_name) {
  if (const auto name = file_system::name_for_image_library(image_name)) {
    return cv::imread(*name, cv::IMREAD_COLOR);
  }
  const auto bytes = file_system::read_whole(image_name);
  if (!bytes) return {};
  const cv::Mat encoded(1, static_cast<int>(bytes->size()), CV_8UC1,
                        const_cast<char*>(bytes->data()));
  return cv::imdecode(encoded, cv::IMREAD_COLOR);
}

struct LoadedImage {
  cv::Mat image;                      // Empty when it could not be loaded.
  std::string failure;                // Why not, then.
  std::vector<std::string> warnings;  // What the library said of an image it did load.
};

LoadedImage load_colour_image(const std::string& image_name) {
  LoadedImage loaded;
  const LibraryOutputCapture said;
  try {
    loaded.image = read_colour_image(image_name);
  } catch (const cv::Exception& error) {
    // Raised, for one, for images over the library's pixel limit.
    loaded.failure = "the image library refused it: " + error.err;
    return loaded;
  }
  if (loaded.image.empty()) {
    loaded.failure = load_failure(image_name, said);
  } else {
    loaded.warnings = printed_lines(said.stdio_text());
  }
  return loaded;
}

// The name's last extension, which chooses the encoder; empty when it has none.
std::string_view extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot);
}

struct EncodedPlane {
  std::string file_name;
  std::vector<uchar> bytes;
  std::optional<std::string> problem;  // A line naming the file, when it could not be encoded.
};

// Encodes `plane` as the format `file_name` stands for.
EncodedPlane encode_plane(const cv::Mat& plane, const std::string& file_name) {
  EncodedPlane encoded{file_name, {}, std::nullopt};
  try {
    if (!cv::imencode(std::string(extension_of(file_name)), plane, encoded.bytes)) {
      encoded.problem = file_name + ": cannot encode the plane";
    }
  } catch (const cv::Exception& error) {
    encoded.problem = file_name + ": cannot encode: " + error.err;
  }
  return encoded;
}

// Encodes the red, green and blue planes of `channels`, in that order, on threads of their own
// when `at_once` is set.
std::array<EncodedPlane, 3> encode_planes(const std::array<cv::Mat, 3>& channels,
                                          const std::string& image_name, bool at_once) {
  std::array<EncodedPlane, 3> encoded;
  const auto encode = [&](std::size_t i) {
    encoded[i] = encode_plane(channels[kPlanes[i].channel], kPlanes[i].prefix + image_name);
  };
  if (!at_once) {
    for (std::size_t i = 0; i < kPlanes.size(); ++i) encode(i);
    return encoded;
  }
  std::thread green(encode, 1), blue(encode, 2);
  encode(0);
  green.join();
  blue.join();
  return encoded;
}

// Writes every plane that was encoded, whole; returns a line for each plane that was not.
std::vector<std::string> write_planes(const std::array<EncodedPlane, 3>& encoded) {
  std::vector<std::string> problems;
  std::vector<FileContent> files;
  for (const EncodedPlane& plane : encoded) {
    if (plane.problem) {
      problems.push_back(*plane.problem);
    } else {
      files.push_back(
          {plane.file_name, std::string_view(reinterpret_cast<const char*>(plane.bytes.data()),
                                             plane.bytes.size())});
    }
  }
  const std::vector<std::optional<std::string>> failures = replace_files(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (failures[i]) problems.push_back(files[i].name + ": cannot write: " + *failures[i]);
  }
  return problems;
}

}  // namespace

SplitOutcome split_image_planes(const std::string& image_name, bool planes_at_once) {
  silence_image_library();
  SplitOutcome outcome;
  if (holds_path_separator(image_name)) {
    outcome.problems.push_back(image_name + ": refused: the name holds a path separator");
    return outcome;
  }
  LoadedImage loaded = load_colour_image(image_name);
  for (const std::string& warning : loaded.warnings) {
    outcome.warnings.push_back(image_name + ": warning: " + warning);
  }
  if (loaded.image.empty()) {
    outcome.problems.push_back(image_name + ": cannot load: " + loaded.failure);
    return outcome;
  }
  std::array<cv::Mat, 3> channels;
  try {
    cv::split(loaded.image, channels.data());
  } catch (const cv::Exception& error) {
    outcome.problems.push_back(image_name + ": cannot split: " + error.err);
    return outcome;
  }
  loaded.image.release();
  const std::array<EncodedPlane, 3> encoded = encode_planes(channels, image_name, planes_at_once);
  // The pixels are not needed while the files are written and flushed.
  for (cv::Mat& channel : channels) channel.release();
  outcome.problems = write_planes(encoded);
  return outcome;
}

std::vector<std::string> plane_file_names(const std::string& image_name) {
  std::vector<std::string> names;
  names.reserve(kPlanes.size());
  for (const Plane& plane : kPlanes) names.push_back(plane.prefix + image_name);
  return names;
}
