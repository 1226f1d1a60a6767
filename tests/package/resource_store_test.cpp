/*
 * Exercises the container that keeps resources appended after a program image.
 * ResourceUpdate::begin opens a file; update adds, replaces or, with empty data, deletes resources
 * keyed by type, id and language; end writes them, or discards them when passed true.
 * ResourceStore::open reads the resources back. The tests check that the image bytes, the file
 * mode, symbolic links and a runnable executable survive, and that a second store replaces the
 * container instead of adding another. They also check that damaged or truncated containers are
 * reported and refused for updates.
 */
#include "sys/resource_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "sys/resource_store_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using sys::ResourceStore;
using sys::ResourceType;
using sys::ResourceUpdate;
using sys::StoreStatus;
using testutil::bytesOf;
using testutil::readFile;
using testutil::writeFile;

const ResourceType kBin = ResourceType::named("BIN");
const ResourceType kRcdata = ResourceType::number(sys::kRtRcdata);

// Stores one resource in its own begin, update and end round, keeping the existing resources;
// returns true only if update and end both succeed.
bool store(const std::string& path, const ResourceType& type, uint16_t id, std::string_view data,
           uint16_t language = sys::kLanguageNeutral) {
  auto u = ResourceUpdate::begin(path, false);
  const auto bytes = bytesOf(data);
  return u.update(type, id, language, bytes) && u.end(false) == StoreStatus::kOk;
}

std::string text(const sys::Resource* r) {
  // A missing resource prints as <missing>, so a failed find shows in the assertion message.
  return r ? std::string(r->data.begin(), r->data.end()) : "<missing>";
}

class ResourceStoreTest : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
  // A copy of a real executable: the container must leave it runnable.
  std::string copyOfTrue() {
    const std::string path = dir_.file("true-copy");
    std::filesystem::copy_file("/bin/true", path);
    return path;
  }
};

TEST_F(ResourceStoreTest, RoundTripKeepsImageAndFindsByTypeIdAndLanguage) {
  const std::string path = dir_.file("image");
  const std::vector<uint8_t> image = bytesOf("not an ELF file, just the program bytes");
  writeFile(path, image);

  auto u = ResourceUpdate::begin(path, false);
  ASSERT_TRUE(u.ok());
  // The BIN and name resources use language 1024; the RCDATA pair differs only by language.
  EXPECT_TRUE(u.update(kBin, 1001, 1024, bytesOf("second")));
  EXPECT_TRUE(u.update(kBin, 1000, 1024, bytesOf("first")));
  EXPECT_TRUE(u.update(ResourceType::named("name"), 1000, 1024, bytesOf("fw")));
  EXPECT_TRUE(u.update(kRcdata, 158, 1033, bytesOf("english")));
  EXPECT_TRUE(u.update(kRcdata, 158, 2052, bytesOf("chinese")));
  ASSERT_EQ(u.end(false), StoreStatus::kOk);

  const auto s = ResourceStore::open(path);
  ASSERT_TRUE(s.ok()) << s.message();
  // imageSize is the length of the program bytes in front of the container, and those bytes are
  // kept as they were.
  EXPECT_EQ(s.imageSize(), image.size());
  const auto bytes = readFile(path);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin()));

  EXPECT_EQ(text(s.find(kBin, 1000)), "first");
  EXPECT_EQ(text(s.find(ResourceType::named("bin"), 1001)), "second");  // names ignore case
  EXPECT_EQ(text(s.find(ResourceType::named("NAME"), 1000)), "fw");
  EXPECT_EQ(text(s.find(kRcdata, 158)), "english");  // no neutral one: the lowest language
  EXPECT_EQ(text(s.find(kRcdata, 158, 2052)), "chinese");
  EXPECT_EQ(s.find(kBin, 1002), nullptr);
  EXPECT_EQ(s.find(ResourceType::number(6), 1000), nullptr);

  // names lists ids in ascending order, although 1001 was added before 1000.
  EXPECT_EQ(s.names(kBin), (std::vector<uint16_t>{1000, 1001}));
  EXPECT_EQ(s.names(kRcdata), (std::vector<uint16_t>{158}));
  // The numbered type comes ahead of the named ones.
  EXPECT_EQ(s.types(), (std::vector<ResourceType>{kRcdata, kBin, ResourceType::named("NAME")}));
}

TEST_F(ResourceStoreTest, UpdatingAFileWithAContainerReplacesItInsteadOfStacking) {
  const std::string path = dir_.file("image");
  writeFile(path, bytesOf("PROGRAM"));
  ASSERT_TRUE(store(path, kBin, 1000, "old firmware"));
  ASSERT_TRUE(store(path, kRcdata, 169, "settings"));
  // Storing id 1000 again replaces "old firmware" with "new".
  ASSERT_TRUE(store(path, kBin, 1000, "new"));

  const auto s = ResourceStore::open(path);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(s.imageSize(), 7u);
  EXPECT_EQ(text(s.find(kBin, 1000)), "new");
  EXPECT_EQ(text(s.find(kRcdata, 169)), "settings");
  EXPECT_EQ(s.resources().size(), 2u);
  // One container: image, header, data, index, trailer.
  namespace c = sys::container;
  // The data part counts only "new" (3) and "settings" (8). The 12 bytes of the replaced firmware
  // are gone, so the file holds a single container.
  const size_t expected =
      7 + c::kHeaderSize + 3 + 8 + 2 * c::kIndexRecordSize + 3 + c::kTrailerSize;
  EXPECT_EQ(readFile(path).size(), expected);

  // Empty data deletes; deleteExisting starts from nothing.
  auto del = ResourceUpdate::begin(path, false);
  // Empty data removes the resource instead of storing a zero-length one.
  ASSERT_TRUE(del.update(kBin, 1000, 1024, {}));
  ASSERT_EQ(del.end(false), StoreStatus::kOk);
  EXPECT_EQ(ResourceStore::open(path).find(kBin, 1000), nullptr);
  // With deleteExisting true the old resources are dropped, yet the 7-byte image stays.
  auto fresh = ResourceUpdate::begin(path, true);
  ASSERT_TRUE(fresh.update(kBin, 1, 1024, bytesOf("x")));
  ASSERT_EQ(fresh.end(false), StoreStatus::kOk);
  const auto after = ResourceStore::open(path);
  EXPECT_EQ(after.resources().size(), 1u);
  EXPECT_EQ(after.imageSize(), 7u);
}

TEST_F(ResourceStoreTest, DiscardedOrUnstartedUpdateLeavesTheFileAlone) {
  const std::string path = dir_.file("image");
  writeFile(path, bytesOf("PROGRAM"));
  ASSERT_TRUE(store(path, kBin, 1000, "fw"));
  const auto before = readFile(path);

  auto u = ResourceUpdate::begin(path, true);
  ASSERT_TRUE(u.update(kBin, 1000, 1024, bytesOf("changed")));
  // end(true) discards the pending changes and still reports success.
  EXPECT_EQ(u.end(true), StoreStatus::kOk);
  EXPECT_EQ(readFile(path), before);
  EXPECT_NE(u.end(false), StoreStatus::kOk);  // an update ends once
  EXPECT_EQ(readFile(path), before);

  auto missing = ResourceUpdate::begin(dir_.file("absent"), false);
  // A missing file gives kCannotOpen, later updates fail, and the file is not created.
  EXPECT_EQ(missing.status(), StoreStatus::kCannotOpen);
  EXPECT_FALSE(missing.update(kBin, 1, 1024, bytesOf("x")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("absent")));
  // No stray new files are left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(ResourceStoreTest, CopiedExecutableStillRunsAndKeepsItsMode) {
  const std::string path = copyOfTrue();
  ::chmod(path.c_str(), 0751);
  const auto original = ResourceStore::open(path);
  ASSERT_TRUE(original.ok()) << original.message();
  // A plain executable opens as a valid store with no resources.
  EXPECT_TRUE(original.resources().empty());

  ASSERT_TRUE(store(path, kBin, 1000, std::string(100000, 'Z')));
  ASSERT_TRUE(store(path, ResourceType::named("NAME"), 1000, "fw"));

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so the whole mode set before
  // storing must be kept.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // The path is quoted for the shell; exit status 0 shows the program still runs with the
  // container after it.
  EXPECT_EQ(std::system(("'" + path + "'").c_str()), 0);
  const auto s = ResourceStore::open(path);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(s.find(kBin, 1000)->data.size(), 100000u);
  // The image size equals the original file's size, so the container was appended and not mixed
  // into the program.
  EXPECT_EQ(s.imageSize(), std::filesystem::file_size("/bin/true"));
}

TEST_F(ResourceStoreTest, SymbolicLinkKeepsPointingAtTheUpdatedFile) {
  const std::string path = dir_.file("image");
  writeFile(path, bytesOf("PROGRAM"));
  const std::string link = dir_.file("link");
  std::filesystem::create_symlink(path, link);
  // Updating through the link rewrites the target, and the link stays a link.
  ASSERT_TRUE(store(link, kBin, 1000, "fw"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(text(ResourceStore::open(path).find(kBin, 1000)), "fw");
}

// Damage to a stored container: each case changes the file and names the status expected.
struct DamageCase {
  const char* name;
  // damage gets the whole file and the image size, so offsets can be taken from the container's
  // start or from the end of the trailer.
  void (*damage)(std::vector<uint8_t>& file, size_t imageSize);
  StoreStatus expected;
};

// Changes inside the container (data, index, version, size field) give kDamaged; overwriting its
// first byte or cutting the file short gives kTruncated.
const DamageCase kDamageCases[] = {
    {"flipped data byte",
     [](auto& f, size_t image) { f[image + sys::container::kHeaderSize] ^= 1; },
     StoreStatus::kDamaged},
    {"flipped index byte",
     [](auto& f, size_t) { f[f.size() - sys::container::kTrailerSize - 3] ^= 0x40; },
     StoreStatus::kDamaged},
    {"unknown version", [](auto& f, size_t) { f[f.size() - sys::container::kTrailerSize + 8] = 9; },
     StoreStatus::kDamaged},
    {"container size beyond the file",
     [](auto& f, size_t) { f[f.size() - sys::container::kTrailerSize + 23] = 0x7F; },
     StoreStatus::kDamaged},
    {"lost beginning", [](auto& f, size_t image) { f[image] = 'X'; }, StoreStatus::kTruncated},
    {"cut inside the trailer", [](auto& f, size_t) { f.resize(f.size() - 5); },
     StoreStatus::kTruncated},
    {"cut inside the data", [](auto& f, size_t image) { f.resize(image + 40); },
     StoreStatus::kTruncated},
    {"only the header left",
     [](auto& f, size_t image) { f.resize(image + sys::container::kHeaderSize); },
     StoreStatus::kTruncated},
};

TEST_F(ResourceStoreTest, DamagedOrTruncatedContainerIsReportedAndNeverUpdated) {
  const std::string base = copyOfTrue();
  // The base is a copy of a real executable holding two resources, so each case starts from a
  // valid file.
  ASSERT_TRUE(store(base, kBin, 1000, std::string(300, 'F')));
  ASSERT_TRUE(store(base, ResourceType::named("NAME"), 1000, "fw"));
  const size_t imageSize = ResourceStore::open(base).imageSize();
  const auto good = readFile(base);

  for (const DamageCase& c : kDamageCases) {
    SCOPED_TRACE(c.name);
    auto bytes = good;
    c.damage(bytes, imageSize);
    // Every case writes the same path, fully overwritten each round.
    const std::string path = dir_.file("damaged");
    writeFile(path, bytes);
    const auto s = ResourceStore::open(path);
    EXPECT_EQ(s.status(), c.expected) << s.message();
    EXPECT_FALSE(s.message().empty());
    EXPECT_TRUE(s.resources().empty());

    // begin refuses a damaged file, so update and end fail and the bytes stay as they were.
    auto u = ResourceUpdate::begin(path, false);
    EXPECT_FALSE(u.ok());
    EXPECT_FALSE(u.update(kBin, 1001, 1024, bytesOf("new")));
    EXPECT_NE(u.end(false), StoreStatus::kOk);
    EXPECT_EQ(readFile(path), bytes);
  }
}

TEST(ResourceTypeTest, ParsesNamesAndNumbers) {
  struct Case {
    const char* text;
    std::optional<ResourceType> expected;
  };
  // Names are upper-cased. Numbers are decimal with an optional '#' and limited to 16 bits, so
  // 65536, an empty text and a '#' with no digits give no type.
  const Case cases[] = {
      {"BIN", ResourceType::named("BIN")},
      {"slfall", ResourceType::named("SLFALL")},
      {"10", ResourceType::number(10)},
      {"#6", ResourceType::number(6)},
      {"65535", ResourceType::number(65535)},
      {"65536", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#X", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ResourceType::parse(c.text), c.expected);
  }
  // text() writes numbers with '#' and names in upper case.
  EXPECT_EQ(ResourceType::number(10).text(), "#10");
  EXPECT_EQ(ResourceType::named("bin").text(), "BIN");
}

}  // namespace
