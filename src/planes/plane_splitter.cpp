#include "planes/plane_splitter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "files/whole_file.h"
#include "planes/image_memory.h"
#include "planes/image_source.h"
#include "planes/library_messages.h"
#include "planes/library_output.h"
#include "planes/memory_admission.h"
#include "platform/path.h"

namespace {

struct Plane {
  int channel;  // Index into the loaded image's blue, green, red channels.
  const char* prefix;
};

// Written in this order.
constexpr std::array<Plane, kPlaneCount> kPlanes{{{2, "R_"}, {1, "G_"}, {0, "B_"}}};

Failure out_of_memory() { return Failure::because("out of memory"); }

// The name's last extension, which chooses the encoder; empty when it has none.
std::string_view extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot);
}

// How the planes of the image `file_name` are encoded: as the name's extension says.
PlaneCoding plane_coding(std::string_view file_name) {
  std::string extension(extension_of(file_name));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool jpeg = extension == ".jpg" || extension == ".jpeg" || extension == ".jpe";
  return jpeg ? PlaneCoding::kJpeg : PlaneCoding::kOther;
}

bool names_a_tiff(std::string_view file_name) {
  std::string extension(extension_of(file_name));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".tif" || extension == ".tiff";
}

// How the library is to read the image: as 8-bit colour, or at its own depth where the planes
// go into TIFFs, which hold 16-bit and floating-point samples; JPEG holds 8 bits only.
int reading_flags(const std::string& image_name, PlaneDepth depth) {
  if (depth == PlaneDepth::kSourceDepthInTiffs && names_a_tiff(image_name)) {
    return cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH;
  }
  return cv::IMREAD_COLOR;
}

// "12-bit unsigned integer samples", as the SampleFormat tag has them.
std::string sample_words(const TiffSamples& samples) {
  const std::string bits = std::to_string(samples.bits) + "-bit ";
  switch (samples.format) {
    case kUnsignedSamples:
      return bits + "unsigned integer samples";
    case kSignedSamples:
      return bits + "signed integer samples";
    case kFloatingPointSamples:
      return bits + "floating-point samples";
    default:
      return bits + "samples of sample format " + std::to_string(samples.format);
  }
}

// The kind of a TIFF, in words, where the image library cannot bring its samples to 8-bit
// colour: it reads every TIFF through libtiff's RGBA reader, which takes integer samples of 1, 2,
// 4, 8 or 16 bits, RGB of 8 or 16 and palette indices of up to 8. Nothing for a kind it reads,
// whose failure is then the file's own.
std::optional<std::string> unread_tiff_kind(const TiffSamples& samples) {
  const std::string of_samples = "TIFFs of " + sample_words(samples);
  const std::uint64_t bits = samples.bits;
  const bool integer_bits_read = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
  if (samples.format == kFloatingPointSamples || !integer_bits_read) return of_samples;
  if (samples.photometric == kRgbPhotometric && bits < 8) return "RGB " + of_samples;
  if (samples.photometric == kPalettePhotometric && bits > 8) return "palette " + of_samples;
  return std::nullopt;
}

Failure decode_failure(const std::string& reason) {
  return Failure::because("the image library could not decode it: " + reason);
}

// Why the library gave no image for a file that could be read, in the library's words where it
// gave any. `library_errno` is errno as the library left it reading a file of `kind`,
// `descriptors` the descriptor limit its own open of the file met, if it met one; `unread_kind`
// names the kind of image the library cannot read, when the file is one; `tiff_word` is what
// libtiff complained of first, if anything.
Failure load_failure(ImageKind kind, int library_errno, int descriptors,
                     const LibraryOutputCapture& said, const std::string& tiff_word,
                     const std::optional<std::string>& unread_kind) {
  if (descriptors != 0) return Failure::because(descriptors);
  const LoaderComplaint complaint = loader_complaint(said.stream_text());
  if (complaint.stage == LoaderComplaint::Stage::kHeader) {
    return Failure::because("the image library does not read this kind of image: " +
                            complaint.reason);
  }
  // Past the header the library says nothing of the kind, or names only the call that failed.
  if (unread_kind) return Failure::because("the image library does not read " + *unread_kind);
  if (complaint.stage == LoaderComplaint::Stage::kData) {
    // libtiff's word, where it gave one, over the library's, which names the call that failed.
    return decode_failure(tiff_word.empty() ? complaint.reason : tiff_word);
  }
  // A codec library that gave up may still have said why, as libjpeg does for a file cut short.
  const std::vector<std::string> lines = printed_lines(said.stdio_text());
  // A codec that ran out of memory gives up like one that met damaged data. libtiff goes on
  // where an allocation that a damaged directory asks for fails, so errno tells nothing there.
  std::string reason = library_errno == ENOMEM && kind != ImageKind::kTiff
                           ? "out of memory"
                           : "not a decodable image";
  for (std::size_t i = 0; i < lines.size(); ++i) reason += (i == 0 ? ": " : "; ") + lines[i];
  return Failure::because(reason);
}

// Turns `image`, decoded as its rows are stored, as a TIFF Orientation of 2 to 8 says a viewer
// shows it: 2 to 4 mirror it, 5 to 8 first swap its rows and columns.
void turn_as_shown(cv::Mat& image, std::uint64_t orientation) {
  if (image.empty() || orientation < 2 || orientation > 8) return;
  if (orientation >= 5) cv::transpose(image, image);
  // cv::flip's codes, after the swap: 1 mirrors left and right, 0 top and bottom, -1 both.
  constexpr int kNoFlip = 2;
  constexpr std::array<int, 9> kFlips{kNoFlip, kNoFlip, 1, -1, 0, kNoFlip, 1, -1, 0};
  if (kFlips[orientation] != kNoFlip) cv::flip(image, image, kFlips[orientation]);
}

struct LoadedImage {
  cv::Mat image;                      // Empty when it could not be loaded.
  Failure failure;                    // Why not, then.
  bool missing = false;               // Because there was no such file.
  std::vector<std::string> warnings;  // What the library said of an image it did load.
  unsigned threads = 1;               // The threads its planes are to be encoded on.
};

// What a library exception says, with running out of memory told in plain words.
Failure library_failure(const cv::Exception& error, const std::string& otherwise) {
  return error.code == cv::Error::StsNoMem ? out_of_memory()
                                           : Failure::because(otherwise + error.err);
}

// The kind of a TIFF, in words, that the image library reads wrongly at its own depth: samples of
// more than 8 bits in separate planes, of which it fills one plane's share (the rest is whatever
// the memory held). Nothing for any other file, or when read as 8-bit colour, which it reads well.
std::optional<std::string> wrongly_read_at_depth(const ImageSource& source, int flags) {
  if ((flags & cv::IMREAD_ANYDEPTH) == 0) return std::nullopt;
  const std::optional<TiffSamples>& samples = source.tiff_samples();
  if (!samples || samples->bits <= 8 || !samples->separate_planes) return std::nullopt;
  return "TIFFs of " + sample_words(*samples) +
         " in separate planes at their depth (it does without --keep-depth)";
}

// The bytes in each sample of the image as the library decodes it with `flags`.
unsigned bytes_per_decoded_sample(const ImageSource& source, int flags) {
  if ((flags & cv::IMREAD_ANYDEPTH) == 0) return 1;
  const std::optional<TiffSamples>& samples = source.tiff_samples();
  const std::uint64_t bits = samples ? samples->bits : source.decoding_cost().sample_bits;
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

// How and by whom an image is split: the library's flags, the threads its planes are encoded
// on, and the memory the run's images share.
struct Splitting {
  int flags;
  unsigned threads;
  MemoryAdmission& admission;
};

// Weighs the image, waits until the memory splitting it needs is free, then lends it to the
// library, unless it is refused before any of it is copied; nothing where it could not be had.
// `share` holds the image's memory until the split ends.
std::unique_ptr<ImageSource> image_lent_to_library(const std::string& image_name,
                                                   const Splitting& splitting,
                                                   MemoryAdmission::Share& share,
                                                   LoadedImage& loaded) {
  std::unique_ptr<ImageSource> source;
  try {
    source = std::make_unique<ImageSource>(image_name);
    if (!source->failure()) {
      if (const std::optional<std::string> kind = wrongly_read_at_depth(*source, splitting.flags)) {
        loaded.failure = Failure::because("the image library does not read " + *kind);
        return nullptr;
      }
      const auto need = [&](unsigned threads) {
        return memory_to_split(
            source->decoding_cost(), bytes_per_decoded_sample(*source, splitting.flags),
            plane_coding(image_name), threads, splitting.admission.thread_stack());
      };
      // Each thread encodes a plane of its own: fewer encode them where the memory for more
      // could never be had.
      loaded.threads = splitting.threads;
      while (loaded.threads > 1 && !splitting.admission.could_fit(need(loaded.threads))) {
        --loaded.threads;
      }
      if ((loaded.failure = splitting.admission.admit(need(loaded.threads), share))) return nullptr;
      source->lend_to_library();
    }
  } catch (const std::bad_alloc&) {
    loaded.failure = out_of_memory();
    return nullptr;
  }
  if (source->failure()) {
    loaded.failure = source->failure();
    loaded.missing = source->missing();
    return nullptr;
  }
  return source;
}

// errno as the library left it where it reports a descriptor limit, which the library itself
// meets only in opening the file: confirmed by opening it again, as an earlier call inside the
// library may have left errno set. 0 otherwise.
int descriptor_shortage(int library_errno, const std::string& library_name) {
  if (library_errno != EMFILE && library_errno != ENFILE) return 0;
  return descriptor_shortage_opening(library_name);
}

// Why part of `image` is missing, where libtiff complained of it (`complaint`) while the library
// decoded it and one of its strips or tiles indeed fails: libtiff's word on that one, else the
// complaint. Nothing where it is whole.
std::optional<std::string> tiff_data_missing(const ImageSource& source, const cv::Mat& image,
                                             const std::string& complaint) {
  if (complaint.empty() || image.empty()) return std::nullopt;
  std::optional<std::string> fault = source.tiff_data_fault();
  if (fault && fault->empty()) fault = complaint;
  return fault;
}

LoadedImage load_colour_image(const std::string& image_name, const Splitting& splitting,
                              MemoryAdmission::Share& share) {
  const int flags = splitting.flags;
  LoadedImage loaded;
  const std::unique_ptr<const ImageSource> source =
      image_lent_to_library(image_name, splitting, share, loaded);
  if (!source) return loaded;
  const LibraryOutputCapture said(&source->tiff_directory_messages());
  try {
    errno = 0;
    loaded.image = cv::imread(source->library_name(), flags);
    turn_as_shown(loaded.image, source->orientation());
  } catch (const cv::Exception& error) {
    // Raised, for one, for images over the library's pixel limit.
    loaded.failure = library_failure(error, "the image library refused it: ");
    return loaded;
  } catch (const std::bad_alloc&) {
    loaded.failure = out_of_memory();
    return loaded;
  }
  const int library_errno = errno;
  const std::string& tiff_word = said.tiff_complaint();
  if (source->changed_while_read()) {
    loaded.image.release();
    loaded.failure = Failure::because("changed while it was read");
  } else if (const std::optional<std::string> missing =
                 tiff_data_missing(*source, loaded.image, tiff_word)) {
    loaded.image.release();
    loaded.failure = decode_failure(*missing);
  } else if (loaded.image.empty()) {
    const std::optional<TiffSamples>& samples = source->tiff_samples();
    loaded.failure = load_failure(source->kind(), library_errno,
                                  descriptor_shortage(library_errno, source->library_name()), said,
                                  tiff_word, samples ? unread_tiff_kind(*samples) : std::nullopt);
  } else {
    loaded.warnings = printed_lines(said.stdio_text());
  }
  return loaded;
}

struct EncodedPlane {
  std::string file_name;
  std::vector<uchar> bytes;
  Failure problem;  // Why it could not be encoded, if it could not.
};

// Takes `plane`'s channel out of `image` into `pixels` and encodes it as the format its file
// name stands for. `pixels` is reused from plane to plane, so that one image needs one plane's
// worth of memory rather than three.
EncodedPlane encode_plane(const cv::Mat& image, const Plane& plane, const std::string& image_name,
                          cv::Mat& pixels) {
  const std::string file_name = plane.prefix + image_name;
  EncodedPlane encoded{file_name, {}, {}};
  try {
    cv::extractChannel(image, pixels, plane.channel);
  } catch (const cv::Exception& error) {
    encoded.problem = library_failure(error, "").of(image_name, "cannot split");
    return encoded;
  } catch (const std::bad_alloc&) {
    encoded.problem = out_of_memory().of(image_name, "cannot split");
    return encoded;
  }
  try {
    encoded.bytes.reserve(static_cast<std::size_t>(encoded_plane_bytes(
        static_cast<std::uint64_t>(pixels.total() * pixels.elemSize()), plane_coding(file_name))));
    if (!cv::imencode(std::string(extension_of(file_name)), pixels, encoded.bytes)) {
      encoded.problem = Failure::because("cannot encode the plane").of(file_name);
    }
  } catch (const cv::Exception& error) {
    encoded.problem = library_failure(error, "").of(file_name, "cannot encode");
  } catch (const std::bad_alloc&) {
    encoded.bytes = {};
    encoded.problem = out_of_memory().of(file_name, "cannot encode");
  }
  return encoded;
}

// Has `done` told the outcome once `files` are written, in the turn of the files handed in
// before them, so that an image's messages come in the order the images came.
void tell_when_written(const std::vector<FileContent>& files, SplitOutcome outcome,
                       GroupFlusher& writer, const SplitDone& done) {
  // Room for every plane's problem is taken here, so that telling needs no memory.
  auto told = std::make_shared<SplitOutcome>(std::move(outcome));
  told->problems.reserve(told->problems.size() + files.size());
  const auto written = [told, done](std::vector<Failure> failures) {
    for (Failure& failure : failures) {
      if (!failure) continue;
      failure.action = "cannot write";
      told->problems.push_back(std::move(failure));
    }
    done(std::move(*told));
  };
  try {
    writer.replace_later(files, written);
  } catch (const std::bad_alloc&) {
    // The writer has removed every temporary it had made; the files it renamed are whole.
    std::vector<Failure> failures;
    for (const FileContent& file : files) failures.push_back(out_of_memory().of(file.name));
    written(std::move(failures));
  }
}

// Splits `image` into its red, green and blue planes and encodes them, on up to `threads`
// threads (this one among them), each taking every `threads`-th plane with a buffer of its own.
std::array<EncodedPlane, kPlaneCount> encode_planes(const cv::Mat& image,
                                                    const std::string& image_name,
                                                    unsigned threads) {
  std::array<EncodedPlane, kPlaneCount> encoded;
  const std::size_t stride = std::clamp<std::size_t>(threads, 1, kPlanes.size());
  // What escaped a share of the work, kept until every thread is joined, then raised here.
  std::array<std::exception_ptr, kPlanes.size()> escaped;
  const auto encode_every_strideth = [&](std::size_t first) {
    try {
      cv::Mat pixels;
      for (std::size_t i = first; i < kPlanes.size(); i += stride) {
        encoded[i] = encode_plane(image, kPlanes[i], image_name, pixels);
      }
    } catch (...) {
      escaped[first] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(stride - 1);
  std::size_t first = 1;
  try {
    for (; first < stride; ++first) helpers.emplace_back(encode_every_strideth, first);
  } catch (const std::system_error&) {
    // No thread to spare after all: this one takes the planes meant for the helpers too.
  }
  encode_every_strideth(0);
  for (; first < stride; ++first) encode_every_strideth(first);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& exception : escaped) {
    if (exception) std::rethrow_exception(exception);
  }
  return encoded;
}

// Hands every plane that was encoded to `writer`; `done` is told the outcome, with a problem for
// each plane that could not be encoded or written, once the others have their names.
void write_planes(const std::array<EncodedPlane, kPlaneCount>& encoded, SplitOutcome outcome,
                  GroupFlusher& writer, const SplitDone& done) {
  std::vector<FileContent> files;
  for (const EncodedPlane& plane : encoded) {
    if (plane.problem) {
      // A split that failed fails alike for every plane: the image gets one line for it.
      if (outcome.problems.empty() || !(outcome.problems.back() == plane.problem)) {
        outcome.problems.push_back(plane.problem);
      }
    } else {
      files.push_back(
          {plane.file_name, std::string_view(reinterpret_cast<const char*>(plane.bytes.data()),
                                             plane.bytes.size())});
    }
  }
  tell_when_written(files, std::move(outcome), writer, done);
}

}  // namespace

// The library's own log lines would mix with ours on standard error; and pixels go to memory
// suited to images of tens of megabytes.
void prepare_image_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    use_image_memory_for_pixels();
    // Before an image is handed to the flushing thread, which reports on std::cerr.
    route_library_output();
    // The library registers every codec it has (on Debian, GDAL's hundreds of drivers among them)
    // the first time it looks for one.
    (void)cv::haveImageWriter(".jpg");
  });
}

std::string_view name_in_messages(const std::string& image_name) {
  return image_name.empty() ? std::string_view("''") : std::string_view(image_name);
}

void split_image_planes(const std::string& image_name, GroupFlusher& writer, const SplitDone& done,
                        MemoryAdmission& admission, unsigned threads, PlaneDepth depth) {
  prepare_image_library();
  SplitOutcome outcome;
  const std::string shown(name_in_messages(image_name));
  if (holds_path_separator(image_name)) {
    outcome.problems.push_back(
        Failure::because("refused: the name holds a path separator").of(shown));
    return tell_when_written({}, std::move(outcome), writer, done);
  }
  // An earlier image's plane of this name must be in place before it is read as an image.
  writer.wait_until_replaced(image_name);
  // The image's memory is given back once its planes are written and flushed: until then the
  // system holds them in its cache, as written but not yet on the disk, which a control group
  // counts and cannot give to another image.
  const auto share = std::make_shared<MemoryAdmission::Share>();
  const SplitDone done_then_give_back = [share, done](SplitOutcome split) {
    done(std::move(split));
    *share = MemoryAdmission::Share();
  };
  const unsigned encoding_threads = std::clamp<unsigned>(threads, 1, kPlanes.size());
  LoadedImage loaded = load_colour_image(
      image_name, {reading_flags(image_name, depth), encoding_threads, admission}, *share);
  for (const std::string& warning : loaded.warnings) {
    outcome.warnings.push_back(shown + ": warning: " + warning);
  }
  if (loaded.image.empty()) {
    outcome.problems.push_back(loaded.failure.of(shown, "cannot load"));
    outcome.source_missing = loaded.missing;
    return tell_when_written({}, std::move(outcome), writer, done_then_give_back);
  }
  const std::array<EncodedPlane, kPlaneCount> encoded =
      encode_planes(loaded.image, image_name, loaded.threads);
  // The pixels are not needed while the files are written and flushed.
  loaded.image.release();
  write_planes(encoded, std::move(outcome), writer, done_then_give_back);
}

std::vector<std::string> plane_file_names(const std::string& image_name) {
  std::vector<std::string> names;
  names.reserve(kPlanes.size());
  for (const Plane& plane : kPlanes) names.push_back(plane.prefix + image_name);
  return names;
}
