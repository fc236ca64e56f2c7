// The run driver's loop over an in-memory listing: what is announced, in which order, and when.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "descriptor_budget.h"
#include "run_driver.h"

namespace {

// Leaves the listing's first member at its default and passes the text on as it stands, so each
// test decides its own line ends.
FolderListing listed(std::string text, std::vector<std::string> line_entries = {}) {
  return {{}, std::move(text), std::move(line_entries)};
}

// Stands in for the real image handling. The handler keeps a pointer to this object, so the object
// must outlive the pass and must not be moved while it runs.
struct Recorded {
  std::ostringstream out;
  std::vector<std::string> handled;
  std::vector<std::string> listed_names;
  // What had been printed each time an image was handed on.
  std::vector<std::string> printed_at_hand_off;
  // What the handler answers for each image; false makes every image count as failed.
  bool result = true;

  ImageHandler handler() {
    return [this](const ListedImage& image) {
      handled.push_back(image.name);
      listed_names.push_back(image.listed_name);
      // A copy of all the text so far, so a later check can tell what had been printed before a
      // given image was handed on and what had not.
      printed_at_hand_off.push_back(out.str());
      return result;
    };
  }
};

TEST(AnnounceListedImages, AnnouncesEachMatchInListingThenTableOrderBeforeHandingItOn) {
  const FolderListing listing = listed(
      "12/14/2026  10:00 PM    1 b.JPG.jpg\r\n"
      "\n"
      "12/14/2026  10:00 PM    1 notes.txt\n"
      "12/14/2026  10:00 PM    1 a.tif");
  Recorded recorded;
  EXPECT_TRUE(announce_listed_images(listing, build_extension_table(kExtensionPattern),
                                     recorded.out, recorded.handler())
                  .all_handled);
  EXPECT_EQ(recorded.out.str(),
            "Mam tu taki obraz: b.JPG.jpg\n"
            "Mam tu taki obraz: b.JPG\n"
            "Mam tu taki obraz: a.tif\n");
  EXPECT_EQ(recorded.handled, (std::vector<std::string>{"b.JPG.jpg", "b.JPG", "a.tif"}));
  // Entry 1 belongs to b.JPG: its own announcement is there already and that of a.tif is not, so
  // announcements are not printed ahead in bulk.
  EXPECT_EQ(recorded.printed_at_hand_off[1],
            "Mam tu taki obraz: b.JPG.jpg\nMam tu taki obraz: b.JPG\n");
}

// The whole name goes along only where the image's name was cut out of it at a blank, so that a
// missing file can be explained.
TEST(AnnounceListedImages, HandsOnTheWholeListedNameOfANameCutAtABlank) {
  // One entry for each line, in the same order. Only photo.jpg and lead.jpg lost something at a
  // blank. x.tif and trail.jpg are shortened at their end instead, and the last line has an empty
  // entry, so these hand on no whole name.
  const FolderListing listing = listed(
      "12/14/2026  10:00 PM         1,234 my holiday photo.jpg\n"
      "12/14/2026  10:00 PM         1,234 whole.jpg\n"
      "  18.12.26   1:33 AM             2  x.tiff\n"
      " 18-Dec-26   1:33 AM             2   lead.jpg\n"
      "Fri 18/12/2026     01:33             2  trail.jpg.\n"
      "12/14/2026  10:00 PM         1,234 gone.jpg\n",
      {"my holiday photo.jpg", "whole.jpg", "x.tiff", " lead.jpg", "trail.jpg.", ""});
  Recorded recorded;
  (void)announce_listed_images(listing, build_extension_table(kExtensionPattern), recorded.out,
                               recorded.handler());
  EXPECT_EQ(recorded.handled, (std::vector<std::string>{"photo.jpg", "whole.jpg", "x.tif",
                                                        "lead.jpg", "trail.jpg", "gone.jpg"}));
  EXPECT_EQ(recorded.listed_names,
            (std::vector<std::string>{"my holiday photo.jpg", "", "", " lead.jpg", "", ""}));
}

// A false from the handler does not stop the pass: b.jpg still has its turn, and the failure shows
// only in the result.
TEST(AnnounceListedImages, GoesOnAfterAFailedImageAndReportsIt) {
  const FolderListing listing = listed("x 1 a.jpg\nx 1 b.jpg\n");
  Recorded recorded;
  recorded.result = false;
  EXPECT_FALSE(announce_listed_images(listing, build_extension_table(kExtensionPattern),
                                      recorded.out, recorded.handler())
                   .all_handled);
  EXPECT_EQ(recorded.handled, (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// With nothing handed on, nothing has failed, so the pass still counts as all handled.
TEST(AnnounceListedImages, EmptyTableMatchesNothing) {
  const FolderListing listing = listed("x 1 a.jpg\n");
  Recorded recorded;
  EXPECT_TRUE(announce_listed_images(listing, {}, recorded.out, recorded.handler()).all_handled);
  EXPECT_EQ(recorded.out.str(), "");
}

TEST(AnnounceListedImages, StopsBeforeAnImageWhoseAnnouncementCannotBeWritten) {
  const FolderListing listing = listed("x 1 a.jpg\nx 1 b.jpg\n");
  Recorded recorded;
  // Every write to a stream in this state fails, so the very first announcement is lost and
  // neither image may reach the handler.
  recorded.out.setstate(std::ios::badbit);
  const ListingPass pass = announce_listed_images(listing, build_extension_table(kExtensionPattern),
                                                  recorded.out, recorded.handler());
  EXPECT_NE(pass.output_error, 0);
  EXPECT_EQ(recorded.handled, std::vector<std::string>{});
}

// Each split has its own descriptors first; the flushing thread has what they leave; and one
// image is always split, where the limit leaves too few even for it.
TEST(DescriptorShares, GiveEachSplitItsOwnAndTheFlushingThreadTheRest) {
  using descriptor_budget::kPerSplit;
  // With nine splits' worth free and four jobs asked for, the jobs stop at four and five splits'
  // worth are left for flushing. With one less than two splits' worth, only one split fits and the
  // remainder goes to flushing. Asking for no jobs still gives one.
  const struct {
    std::size_t free;
    unsigned jobs_asked;
    unsigned jobs;
    std::size_t for_flushing;
  } cases[] = {{0, 4, 1, 0},
               {kPerSplit - 1, 1, 1, 0},
               {kPerSplit * 2 - 1, 4, 1, kPerSplit - 1},
               {kPerSplit * 4 + 10, 4, 4, 10},
               {kPerSplit * 9, 4, 4, kPerSplit * 5},
               {kPerSplit * 3, 0, 1, kPerSplit * 2}};
  for (const auto& c : cases) {
    const descriptor_budget::Shares shares = descriptor_budget::shares_of(c.free, c.jobs_asked);
    EXPECT_EQ(shares.jobs, c.jobs) << c.free << ", " << c.jobs_asked;
    EXPECT_EQ(shares.for_flushing, c.for_flushing) << c.free << ", " << c.jobs_asked;
  }
}

}  // namespace
