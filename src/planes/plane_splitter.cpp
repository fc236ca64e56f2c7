#include "planes/plane_splitter.h"

#include <algorithm>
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

#include "planes/image_memory.h"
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

// The library's own log lines would mix with ours on standard error; and pixels go to memory
// suited to images of tens of megabytes.
void prepare_image_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    use_image_memory_for_pixels();
  });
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

// Takes `plane`'s channel out of `image` into `pixels` and encodes it as the format its file
// name stands for. `pixels` is reused from plane to plane, so that one image needs one plane's
// worth of memory rather than three.
EncodedPlane encode_plane(const cv::Mat& image, const Plane& plane, const std::string& image_name,
                          cv::Mat& pixels) {
  const std::string file_name = plane.prefix + image_name;
  EncodedPlane encoded{file_name, {}, std::nullopt};
  try {
    cv::extractChannel(image, pixels, plane.channel);
  } catch (const cv::Exception& error) {
    encoded.problem = image_name + ": cannot split: " + error.err;
    return encoded;
  }
  try {
    if (!cv::imencode(std::string(extension_of(file_name)), pixels, encoded.bytes)) {
      encoded.problem = file_name + ": cannot encode the plane";
    }
  } catch (const cv::Exception& error) {
    encoded.problem = file_name + ": cannot encode: " + error.err;
  }
  return encoded;
}

// Splits `image` into its red, green and blue planes and encodes them, on up to `threads`
// threads (this one among them), each taking every `threads`-th plane with a buffer of its own.
std::array<EncodedPlane, 3> encode_planes(const cv::Mat& image, const std::string& image_name,
                                          unsigned threads) {
  std::array<EncodedPlane, 3> encoded;
  const std::size_t stride = std::clamp<std::size_t>(threads, 1, kPlanes.size());
  const auto encode_every_strideth = [&](std::size_t first) {
    cv::Mat pixels;
    for (std::size_t i = first; i < kPlanes.size(); i += stride) {
      encoded[i] = encode_plane(image, kPlanes[i], image_name, pixels);
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t first = 1; first < stride; ++first) {
    helpers.emplace_back(encode_every_strideth, first);
  }
  encode_every_strideth(0);
  for (std::thread& helper : helpers) helper.join();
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

SplitOutcome split_image_planes(const std::string& image_name, unsigned threads) {
  prepare_image_library();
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
  const std::array<EncodedPlane, 3> encoded = encode_planes(loaded.image, image_name, threads);
  // The pixels are not needed while the files are written and flushed.
  loaded.image.release();
  outcome.problems = write_planes(encoded);
  return outcome;
}

std::vector<std::string> plane_file_names(const std::string& image_name) {
  std::vector<std::string> names;
  names.reserve(kPlanes.size());
  for (const Plane& plane : kPlanes) names.push_back(plane.prefix + image_name);
  return names;
}
