/*
 * Runs a SoftwareUpdater end to end against a loopback HTTPS server, with signatures made by
 * openssl and a package built by dpkg-deb. A test sets its routes on server_, builds an updater
 * with makeUpdater and calls check, which pumps the manual main actor until the session is over.
 * Results come back along two paths: the delegate's state changes gather in states_, and the calls
 * to the user driver gather in driver_->shown. Routes have to be in place before check, since the
 * server answers an unrouted request with 404.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/Update/Appcast.h"
#include "Platform/Update/SoftwareUpdater.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "VelkaUpdate/TestHTTPSServer.h"
#include "VelkaUpdate/UpdateFeedDelegate.h"

namespace velka {
namespace {

namespace fs = std::filesystem;
namespace States = VelkaUpdateCheckStates;
using tamrin::test::runProcess;

// Binary mode keeps the bytes exact, which hashes and signatures depend on. A file that cannot be
// opened reads as an empty string.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The temporary stream is flushed and closed at the end of the statement, so a tool started next
// sees the whole file. Existing contents are replaced.
void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// An Ed25519 key made by openssl; items are signed by openssl too.
struct SigningKey {
  // Declared before pem, whose initialiser uses it: members are initialised in declaration order.
  tamrin::test::TempDir folder{"velka-update-key"};
  fs::path pem = folder / "key.pem";
  std::string rawPublic;

  SigningKey() {
    EXPECT_EQ(runProcess({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out", pem.string()}).exitCode, 0);
    const auto der = folder / "public.der";
    EXPECT_EQ(runProcess({"/usr/bin/openssl", "pkey", "-in", pem.string(), "-pubout", "-outform", "DER", "-out", der.string()})
                  .exitCode,
              0);
    const auto bytes = readFile(der);
    // The DER form of an Ed25519 public key is 44 bytes, a 12-byte header and then the raw key, so
    // this keeps bytes 12 to 43.
    rawPublic = bytes.substr(bytes.size() - 32);
  }
  // Signs the bytes that Appcast::signedMessage builds from the item, so call it once the item's
  // other fields are final. The message and signature files have fixed names and are overwritten
  // by each call, so calls on one key must not overlap.
  std::string sign(const platform::AppcastItem& item) const {
    const auto message = folder / "message";
    const auto signature = folder / "signature";
    writeFile(message, platform::Appcast::signedMessage(item));
    // Ed25519 signs the message itself and not a digest made beforehand, which is what -rawin
    // tells openssl.
    EXPECT_EQ(runProcess({"/usr/bin/openssl", "pkeyutl", "-sign", "-inkey", pem.string(), "-rawin", "-in", message.string(),
                          "-out", signature.string()})
                  .exitCode,
              0);
    const auto bytes = readFile(signature);
    return platform::base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
};

// A real Debian package, built by dpkg-deb.
std::string buildPackage(const fs::path& folder) {
  const auto root = folder / "pkg";
  fs::create_directories(root / "DEBIAN");
  // dpkg-deb asks for a control folder of 0755 whatever the umask (077 on many developers' machines).
  fs::permissions(root / "DEBIAN", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  writeFile(root / "DEBIAN" / "control",
            "Package: tamrin\nVersion: 2\nArchitecture: all\nMaintainer: Velka <dev@velka.test>\n"
            "Description: Velka Video\n");
  const auto deb = folder / "tamrin_2_all.deb";
  // --root-owner-group records root as the owner of the packaged files, so the build needs no root
  // rights.
  EXPECT_EQ(runProcess({"/usr/bin/dpkg-deb", "--build", "--root-owner-group", root.string(), deb.string()}).exitCode, 0);
  // Returns the bytes and not the path, because the served body and the length and hash in item()
  // are all taken from them.
  return readFile(deb);
}

// Values are inserted without XML escaping, so titles, notes and URLs given here must not contain
// markup characters.
std::string feedXML(const std::vector<platform::AppcastItem>& items) {
  std::string xml = "<?xml version=\"1.0\"?><rss><channel>";
  for (const auto& item : items) {
    xml += "<item><title>" + item.title + "</title><description>" + item.releaseNotes + "</description><version>" +
           item.version + "</version>";
    // An item without a channel gets no channel element at all, which differs from an empty one.
    if (item.channel) xml += "<channel>" + *item.channel + "</channel>";
    xml += "<enclosure url=\"" + item.enclosureURL + "\" length=\"" + std::to_string(item.length) + "\" sha256=\"" +
           item.sha256 + "\" signature=\"" + item.signature + "\"/></item>";
  }
  return xml + "</channel></rss>";
}

// Accepts every offer and records what was shown.
struct AcceptingDriver final : platform::SoftwareUpdater::UserDriver {
  // One entry per callback, in call order, so that a test can compare the whole sequence at once.
  std::vector<std::string> shown;
  // Stays empty until a download is shown, which lets a test tell a rejected package from a
  // delivered one.
  std::optional<fs::path> downloaded;
  void showUpdateFound(const platform::AppcastItem& item, std::function<void(bool)> reply) override {
    shown.push_back("offer " + item.version + " " + item.releaseNotes);
    // Replies inside the callback, so the session goes on to the download with no further step
    // from the test.
    reply(true);
  }
  void showUpToDate() override { shown.push_back("up to date"); }
  void showDownloaded(const fs::path& file) override {
    shown.push_back("downloaded");
    downloaded = file;
  }
  void showFailure(const std::string& description) override { shown.push_back("failure " + description); }
};

// Members are built in declaration order, so the server is listening and the key exists before the
// constructor's body runs. An updater is a local of the test body and is gone before the members
// it refers to.
class SoftwareUpdaterTest : public ::testing::Test {
 protected:
  // The route includes the query, while the delegate is given the URL without one, so the feed is
  // found only if app=tamrin is added to the request.
  static constexpr const char* kFeedTarget = "/functions/v1/appcast?app=tamrin";
  static constexpr const char* kPackageTarget = "/downloads/tamrin_2_all.deb";

  SoftwareUpdaterTest() {
    // The shared actor is a process-wide pointer to this fixture's member, so the destructor has
    // to reset it.
    platform::MainActor::setShared(&main_);
    package_ = buildPackage(folder_.path());
    delegate_.setStateHandler([this](const VelkaUpdateCheckState& state) { states_.push_back(state); });
  }
  // A destructor's body runs before the members are destroyed, so the pointer is cleared while
  // main_ still exists.
  ~SoftwareUpdaterTest() override { platform::MainActor::setShared(nullptr); }

  // Makes an offer that passes every check when its version is above "1". A test that spoils one
  // field signs the item again, so that the signature is not what gets it refused.
  platform::AppcastItem item(const std::string& version = "2") const {
    platform::AppcastItem made;
    made.version = version;
    made.channel = "beta";
    made.enclosureURL = std::string(test::TestHTTPSServer::originURL) + kPackageTarget;
    made.length = package_.size();
    made.sha256 = platform::sha256Hex(package_);
    made.title = "Velka Video " + version;
    made.releaseNotes = "Faster export";
    // Comes last, because the signature is computed from the fields set above.
    made.signature = key_.sign(made);
    return made;
  }
  // Without an argument the updater gets the public half of key_, which matches the signatures
  // made by item().
  std::unique_ptr<platform::SoftwareUpdater> makeUpdater(std::optional<std::string> publicKey = std::nullopt) {
    platform::SoftwareUpdater::Configuration configuration;
    // The baseline for comparing versions: "2" is an update, "1" is not.
    configuration.currentVersion = "1";
    configuration.publicKey = publicKey ? publicKey : key_.rawPublic;
    configuration.session = server_.session();
    configuration.downloadFolder = downloads_.path();
    configuration.userDriver = driver_;
    return std::make_unique<platform::SoftwareUpdater>(delegate_, configuration, main_);
  }
  // One user-initiated check, run until the component is idle again.
  void check(platform::SoftwareUpdater& updater) {
    // The headers are taken afresh for each check, from the token that token_ holds at that
    // moment.
    updater.setHTTPHeaders(delegate_.authHeaders());
    updater.checkForUpdates();
    // The updater's main-actor work runs on this thread inside runUntil, so nothing in the fixture
    // needs a lock.
    ASSERT_TRUE(main_.runUntil([&] { return !updater.sessionInProgress(); }, std::chrono::seconds(30)));
  }
  // Directory order is unspecified, so comparing the result with a list works for at most one
  // file.
  std::vector<fs::path> downloadedFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(downloads_.path())) files.push_back(entry.path());
    return files;
  }

  platform::ManualMainActor main_;
  test::TestHTTPSServer server_;
  tamrin::test::TempDir folder_{"velka-update"};
  tamrin::test::TempDir downloads_{"velka-downloads"};
  SigningKey key_;
  std::string package_;
  std::optional<std::string> token_ = "access-1";
  UpdateFeedDelegate delegate_{"tamrin", std::string(test::TestHTTPSServer::originURL) + "/functions/v1/appcast", "beta",
                               [this] { return token_; }};
  std::vector<VelkaUpdateCheckState> states_;
  std::shared_ptr<AcceptingDriver> driver_ = std::make_shared<AcceptingDriver>();
};

TEST_F(SoftwareUpdaterTest, AVerifiedPackageLandsReadableAndUnopened) {
  server_.route("GET", kFeedTarget, {200, feedXML({item("2")})});
  server_.route("GET", kPackageTarget, {200, package_});
  auto updater = makeUpdater();
  ASSERT_TRUE(updater->canCheckForUpdates());
  check(*updater);

  EXPECT_EQ(states_, std::vector<VelkaUpdateCheckState>{States::updateAvailable{}});
  EXPECT_EQ(driver_->shown, (std::vector<std::string>{"offer 2 Faster export", "downloaded"}));
  ASSERT_TRUE(driver_->downloaded);
  // The shown file is the only one in the folder, so no partial or temporary copy stays behind.
  EXPECT_EQ(downloadedFiles(), std::vector<fs::path>{*driver_->downloaded});
  struct stat info {};
  ASSERT_EQ(::stat(driver_->downloaded->c_str(), &info), 0);
  // The mask drops the file type bits. 0644 lets other accounts read the package but not change
  // it.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  const auto judged = runProcess({"/usr/bin/dpkg-deb", "--info", driver_->downloaded->string()});
  EXPECT_EQ(judged.exitCode, 0) << judged.err;
  EXPECT_NE(judged.out.find("Package: tamrin"), std::string::npos);
  // The feed and the download on the feed's own origin both carried the credential.
  EXPECT_EQ(server_.requestsTo("GET", kFeedTarget).at(0).header("Authorization"), "Bearer access-1");
  EXPECT_EQ(server_.requestsTo("GET", kPackageTarget).at(0).header("Authorization"), "Bearer access-1");
}

// Each of the six items breaks one rule: foreign key, empty signature, plain http, size, channel,
// version not newer. The outcome is "up to date" and not a failure, so unusable items are passed
// over silently.
TEST_F(SoftwareUpdaterTest, ItemsThatDoNotVerifyAreNeverOffered) {
  SigningKey other;
  auto foreign = item("3");
  foreign.signature = other.sign(foreign);
  auto unsigned_ = item("4");
  unsigned_.signature = "";
  auto plain = item("5");
  plain.enclosureURL = "http://account.velka.test/downloads/tamrin_5.deb";
  plain.signature = key_.sign(plain);
  auto oversized = item("6");
  // One byte above the limit, so the test pins the exact boundary.
  oversized.length = platform::Appcast::kMaximumDownloadBytes + 1;
  oversized.signature = key_.sign(oversized);
  auto otherChannel = item("7");
  otherChannel.channel = "nightly";
  otherChannel.signature = key_.sign(otherChannel);
  auto old = item("1");
  server_.route("GET", kFeedTarget, {200, feedXML({foreign, unsigned_, plain, oversized, otherChannel, old})});
  auto updater = makeUpdater();
  check(*updater);
  EXPECT_EQ(states_, std::vector<VelkaUpdateCheckState>{States::upToDate{}});
  EXPECT_EQ(driver_->shown, std::vector<std::string>{"up to date"});
  // The server records unrouted requests too, so an empty list proves that no download was tried.
  EXPECT_TRUE(server_.requestsTo("GET", kPackageTarget).empty());
}

TEST_F(SoftwareUpdaterTest, BytesThatFailTheCheckAreDeleted) {
  auto changed = package_;
  // Flips a single bit in the middle byte. The length still matches the feed, so only the hash can
  // reveal the change.
  changed[changed.size() / 2] ^= 0x01;
  server_.route("GET", kFeedTarget, {200, feedXML({item("2")})});
  server_.route("GET", kPackageTarget, {200, changed});
  auto updater = makeUpdater();
  check(*updater);
  // The item itself verified, so the state for the offer comes first and the failure second.
  ASSERT_EQ(states_.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<States::failed>(states_[1]));
  EXPECT_TRUE(downloadedFiles().empty());
  EXPECT_FALSE(driver_->downloaded);
}

TEST_F(SoftwareUpdaterTest, ARedirectToAnotherHostCarriesNoCredential) {
  const std::string elsewhere = "https://localhost:" + server_.baseURL().substr(server_.baseURL().rfind(':') + 1) +
                                "/mirror/tamrin_2_all.deb";
  server_.route("GET", kFeedTarget, {200, feedXML({item("2")})});
  server_.route("GET", kPackageTarget, {302, "", {}, {{"Location", elsewhere}}});
  server_.route("GET", "/mirror/tamrin_2_all.deb", {200, package_});
  auto updater = makeUpdater();
  check(*updater);
  ASSERT_TRUE(driver_->downloaded);
  EXPECT_EQ(server_.requestsTo("GET", kPackageTarget).at(0).header("Authorization"), "Bearer access-1");
  // nullopt means that the header was absent, not that it was empty.
  EXPECT_EQ(server_.requestsTo("GET", "/mirror/tamrin_2_all.deb").at(0).header("Authorization"), std::nullopt);
}

TEST_F(SoftwareUpdaterTest, TheFeedsRefusalEndsTheSession) {
  // A 401 is reported as an expired session and not as a general failure.
  server_.route("GET", kFeedTarget, {401, "{}"});
  auto updater = makeUpdater();
  check(*updater);
  EXPECT_EQ(states_, std::vector<VelkaUpdateCheckState>{States::sessionExpired{}});
  // The same token again: refused without asking the feed.
  check(*updater);
  EXPECT_EQ(server_.requestsTo("GET", kFeedTarget).size(), 1u);
  EXPECT_EQ(states_.back(), VelkaUpdateCheckState(States::sessionExpired{}));
}

TEST_F(SoftwareUpdaterTest, AFeedWithADocumentTypeOrWithoutAKeyIsRefused) {
  // Without the document type this would be a well-formed feed with no items, so the failure comes
  // from the declaration alone.
  server_.route("GET", kFeedTarget,
                {200, "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"y\">]><rss><channel></channel></rss>"});
  auto updater = makeUpdater();
  check(*updater);
  ASSERT_EQ(states_.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<States::failed>(states_[0]));

  // Five bytes cannot be an Ed25519 public key, which has 32. The check then starts no session, so
  // there is nothing to pump.
  auto keyless = makeUpdater(std::string("short"));
  EXPECT_FALSE(keyless->canCheckForUpdates());
  keyless->checkForUpdates();
  EXPECT_FALSE(keyless->sessionInProgress());
}

}  // namespace
}  // namespace velka
