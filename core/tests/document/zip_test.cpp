/*
 * Writes ZIP archives in memory, checks their bytes and reads them back, whole, cut short or
 * altered. write gives the whole archive as one string, or a failure when there are too many
 * entries or a name is too long. read gives a map from name to a view, so the archive string has
 * to outlive the map. Expected headers are built by hand with le16 and le32.
 */
#include "document/zip.h"

#include <gtest/gtest.h>

namespace kelvane::zip {
namespace {

// Low byte first, as ZIP stores its numbers: le16(0x031E) gives 1E 03.
std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

TEST(Zip, Crc32CheckValues) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("hello"), 0x3610A686u);
}

TEST(Zip, EveryHeaderByte) {
  const std::vector<Entry> entries = {{"a.txt", "hello"}, {"d/", ""}};
  // These 26 bytes are shared by an entry's local header and its directory record. Method 0 means
  // stored, so both sizes are 5, and the date 0x0021 is 1 January 1980, the first the format can
  // hold.
  const std::string common_a = le16(10) + le16(0) + le16(0) + le16(0) + le16(0x0021) + le32(0x3610A686) + le32(5) +
                               le32(5) + le16(5) + le16(0);
  const std::string common_d =
      le16(10) + le16(0) + le16(0) + le16(0) + le16(0x0021) + le32(0) + le32(0) + le32(0) + le16(2) + le16(0);
  const std::string local_a = "PK\x03\x04" + common_a + "a.txt" + "hello";
  const std::string local_d = "PK\x03\x04" + common_d + "d/";
  // The high half, 0x81A4, is the Unix mode 0100644, a regular file; the folder entry gets it too.
  const std::string tail = le16(0) + le16(0) + le16(0) + le32(0x81A40000);
  const std::string central = "PK\x01\x02" + le16(0x031E) + common_a + tail + le32(0) + "a.txt" +  //
                              "PK\x01\x02" + le16(0x031E) + common_d + tail + le32(local_a.size()) + "d/";
  const std::string end = "PK\x05\x06" + le16(0) + le16(0) + le16(2) + le16(2) + le32(central.size()) +
                          le32(local_a.size() + local_d.size()) + le16(0);
  EXPECT_EQ(write(entries), local_a + local_d + central + end);
}

TEST(Zip, ReadsWhatItWrites) {
  const std::string long_data(1000, 'y');
  const std::vector<Entry> entries = {{"x", "1"}, {"dir/y", long_data}, {"x", "2"}, {"\xff", ""}};
  // Each local header takes 30 bytes before the name, so the data of dir/y starts at 30 + 1 + 1 +
  // 30 + 5 = 67; the expected view below is cut from there.
  const std::string bytes = *write(entries);
  auto read = ::kelvane::zip::read(bytes);
  ASSERT_TRUE(read);
  // The later of two entries of one name wins; names are decoded lossily.
  EXPECT_EQ(*read, (std::map<std::string, std::string_view>{
                       {"x", "2"}, {"dir/y", std::string_view(bytes).substr(30 + 1 + 1 + 30 + 5, 1000)},
                       {"\xEF\xBF\xBD", ""}}));
}

// ZIP tools that pack a tree add an entry for each folder; it holds nothing
// to read. Its name is still checked.
TEST(Zip, FolderEntriesAreLeftOut) {
  const std::string bytes = *write(std::vector<Entry>{{"structures/", ""}, {"structures/0001.mol", "m"}});
  auto read = ::kelvane::zip::read(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::map<std::string, std::string_view>{{"structures/0001.mol", "m"}}));
  EXPECT_EQ(::kelvane::zip::read(*write(std::vector<Entry>{{"../", ""}})).error(),
            (ReadError{ReadError::Kind::UnsafeName, "../"}));
}

TEST(Zip, EveryCutOfAnArchiveIsRefusedOrReadInPart) {
  const std::vector<Entry> entries = {{"first", "some data"}, {"second", "more data here"}};
  const std::string bytes = *write(entries);
  const std::size_t first_end = 30 + 5 + 9;
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    // The cut string is a temporary, so only the map's size and the error are looked at
    // afterwards.
    auto read = ::kelvane::zip::read(bytes.substr(0, n));
    if (n < 22) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, ReadError::Kind::NotAnArchive);
    } else if (n < first_end || (n >= first_end + 30 && n < first_end + 30 + 6 + 14)) {
      // Lengths 22 to 43 cut the first entry, and 74 to 93 the name or data of the second.
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, ReadError::Kind::Truncated);
    } else {
      // Cut between entries or in the directory: the entries before the cut.
      ASSERT_TRUE(read);
      EXPECT_EQ(read->size(), n < first_end + 30 ? 1u : 2u);
    }
  }
}

TEST(Zip, StatedSizesBeyondTheInputAreTruncation) {
  std::string bytes = *write(std::vector<Entry>{{"a", "x"}});
  bytes.replace(18, 4, le32(0xFFFFFFFF));  // compressed size
  auto read = ::kelvane::zip::read(bytes);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ReadError::Kind::Truncated);
}

TEST(Zip, RefusesWhatItsFieldsCannotCount) {
  // Entry counts and name lengths are 16-bit, so 65535 is the most either can state and 65536 has
  // to be refused.
  std::vector<Entry> many(65536, Entry{"e", ""});
  EXPECT_FALSE(write(many));
  many.pop_back();
  EXPECT_TRUE(write(many));
  const std::string long_name(65536, 'n');
  EXPECT_FALSE(write(std::vector<Entry>{{long_name, ""}}));
}

}  // namespace
}  // namespace kelvane::zip
