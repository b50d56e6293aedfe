/*
 * Pins down the on-disk proxy cache: how a key is built from path, size, date, colour space and
 * target, when a cached file counts as ready, which build may publish, and what pruning removes.
 * The tests plant small files straight into a temporary cache folder under the names the service
 * uses, so no movie is encoded. Key and token tests talk to the service directly, while the prune
 * tests share a fixture whose single clock reading both dates the files and drives the pass.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Engine/Proxy/ProxyTestSupport.h"

namespace tamrin {
namespace {

using namespace std::chrono_literals;
using test::clipOf;

TEST(ProxyCacheKey, TextAndDigestFollowTheSourceAndTarget) {
  struct Case {
    // A missing size is written as -1 and a missing date as -1.0, so the later fields keep their
    // places in the text.
    std::optional<std::int64_t> size;
    std::optional<double> date;
    InputColorSpace space;
    DeliveryTarget target;
    std::string text;
  };
  // Both HDR targets expect the same text, so PQ and HLG share one proxy, while SDR differs in its
  // build field and has no sixth field. A whole date keeps its ".0", and 8.25e8 is written out as
  // 825000000.0 without an exponent. The LUT's path is part of the colour space field, so another
  // LUT gives another key.
  const std::vector<Case> cases = {
      {1048576, 0.5, InputColorSpace::slog3(), DeliveryTarget::sdrRec709, "/Volumes/Media/A001.mov|1048576|0.5|slog3|b6"},
      {1048576, 0.5, InputColorSpace::slog3(), DeliveryTarget::hdrPQ,
       "/Volumes/Media/A001.mov|1048576|0.5|slog3|b5|hdr-main10-preserving-v1"},
      {1048576, 0.5, InputColorSpace::slog3(), DeliveryTarget::hdrHLG,
       "/Volumes/Media/A001.mov|1048576|0.5|slog3|b5|hdr-main10-preserving-v1"},
      {std::nullopt, std::nullopt, InputColorSpace::rec709(), DeliveryTarget::sdrRec709,
       "/Volumes/Media/A001.mov|-1|-1.0|rec709|b6"},
      {7, 1.0, InputColorSpace::logWithInputLUT("/L/x.cube"), DeliveryTarget::sdrRec709,
       "/Volumes/Media/A001.mov|7|1.0|loglut:/L/x.cube|b6"},
      {7, 8.25e8, InputColorSpace::hlg(), DeliveryTarget::sdrRec709, "/Volumes/Media/A001.mov|7|825000000.0|hlg|b6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxyService::cacheKeyText("/Volumes/Media/A001.mov", c.size, c.date, c.space, c.target), c.text);
  }
  // Files on disk are named by this digest, so a change in how the text is hashed would leave
  // existing proxies under names that are no longer looked up.
  EXPECT_EQ(ProxyService::cacheKeyOfText("/Volumes/Media/A001.mov|1048576|0.5|slog3|b5"),
            "ee0a771dde46ed9f76f4c4f54c430776542bbdb68fcc02827bd71e1def3305cf");
  // The TempDir object lives only until the end of this statement. That is enough here, because
  // the check below compares just a file name: the key plus ".mov".
  auto service = ProxyService::make(test::TempDir("proxy-key").path() / "cache");
  EXPECT_EQ(service->proxyURL("ee0a771dde46ed9f76f4c4f54c430776542bbdb68fcc02827bd71e1def3305cf").filename(),
            "ee0a771dde46ed9f76f4c4f54c430776542bbdb68fcc02827bd71e1def3305cf.mov");
}

TEST(ProxyCacheKey, RealFilesKeyByPathSizeAndDate) {
  test::TempDir dir("proxy-key");
  auto service = ProxyService::make(dir / "cache");
  test::writeBytes(dir / "A001.mov", "12345");
  const auto clip = clipOf(dir / "A001.mov");
  const auto text = ProxyService::cacheKeyText(clip, DeliveryTarget::sdrRec709);
  ASSERT_TRUE(text);
  // Searching backwards from position 0 is a starts-with test. The path and the 5 bytes are known,
  // but the date changes from run to run, so the rest of the text is left open.
  EXPECT_EQ(text->rfind((dir / "A001.mov").string() + "|5|", 0), 0u) << *text;

  const auto sdr = service->cacheKey(clip, DeliveryTarget::sdrRec709);
  ASSERT_TRUE(sdr);
  EXPECT_EQ(sdr->size(), 64u);
  EXPECT_EQ(sdr->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(sdr, service->cacheKey(clip, DeliveryTarget::hdrPQ));
  EXPECT_EQ(service->cacheKey(clip, DeliveryTarget::hdrPQ), service->cacheKey(clip, DeliveryTarget::hdrHLG));

  // Going from 5 to 6 bytes changes the size field, so the keys differ even if both writes fall on
  // the same file date.
  test::writeBytes(dir / "A001.mov", "123456");  // a copy over the source names a new proxy
  EXPECT_NE(service->cacheKey(clip, DeliveryTarget::sdrRec709), sdr);

  // The text builder accepts a missing size and date, yet a clip whose file is gone gets no key at
  // all. Whatever depends on the key then comes back empty, and invalidate has to return quietly.
  const auto missing = clipOf(dir / "gone.mov");
  EXPECT_FALSE(service->cacheKey(missing));
  EXPECT_FALSE(service->proxyURLIfReady(missing));
  EXPECT_FALSE(platform::syncWait(service->ensureProxy(missing)));
  service->invalidate(missing);
}

TEST(ProxyCache, ReadyMeansARegularFileAboveZeroBytesAndHandingItOutRefreshesItsDate) {
  test::TempDir dir("proxy-ready");
  auto service = ProxyService::make(dir / "cache");
  struct stat info {};
  // The folder must already exist once make returns, open to its owner alone. The mask drops the
  // file type bits from st_mode.
  ASSERT_EQ(::stat((dir / "cache").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  test::writeBytes(dir / "A001.mov", "source");
  const auto clip = clipOf(dir / "A001.mov");
  // The source has to be written before this line, since the dereference relies on the key having
  // a value.
  const auto proxy = service->proxyURL(*service->cacheKey(clip));
  EXPECT_FALSE(service->proxyURLIfReady(clip));
  test::writeBytes(proxy, "");
  EXPECT_FALSE(service->proxyURLIfReady(clip)) << "zero bytes";
  std::filesystem::remove(proxy);
  // The link's target has bytes in it, so the refusal below can only come from the link itself and
  // not from the zero-byte rule.
  test::writeBytes(dir / "elsewhere.mov", "not ours");
  std::filesystem::create_symlink(dir / "elsewhere.mov", proxy);
  EXPECT_FALSE(service->proxyURLIfReady(clip)) << "a link";
  std::filesystem::remove(proxy);

  test::writeBytes(proxy, "proxy");
  const auto now = std::chrono::system_clock::now();
  // Two days of age make a refresh easy to see: handing the proxy out must bring its date to
  // within an hour of now, which leaves room for slow runs and coarse file dates.
  test::setAge(proxy, now, 48h);
  EXPECT_EQ(service->proxyURLIfReady(clip), proxy);
  EXPECT_GT(test::modificationTime(proxy), now - 1h);

  // The source's own dates are never touched through a link at the proxy's name.
  std::filesystem::remove(proxy);
  std::filesystem::create_symlink(dir / "elsewhere.mov", proxy);
  test::setAge(dir / "elsewhere.mov", now, 48h);
  EXPECT_FALSE(service->proxyURLIfReady(clip));
  // The target was set 48 hours back, and the bound of 47 leaves an hour of tolerance. A touch
  // that followed the link would bring the date close to now and fail here.
  EXPECT_LT(test::modificationTime(dir / "elsewhere.mov"), now - 47h);
}

TEST(ProxyCache, PublishingNeedsTheKeysCurrentToken) {
  test::TempDir dir("proxy-publish");
  auto service = ProxyService::make(dir / "cache");
  // A made-up key will do, because no clip is involved and the calls below take the key as plain
  // text.
  const std::string key(64, 'a');
  const auto token = test::registerIdleBuild(*service, key);
  EXPECT_EQ(service->inFlightToken(key), token);
  // A second request joins the running build.
  bool madeAnother = false;
  (void)service->registerInFlightWithToken(key, [&](const std::string&, std::shared_ptr<ProxyTaskStartGate>) {
    // Runs only if the service asks for a second build; the entry already held for the key must
    // keep this callback from being called.
    madeAnother = true;
    return ProxyService::BuildTask::start([]() -> platform::Task<std::optional<ProxyService::URL>> { co_return std::nullopt; }());
  });
  EXPECT_FALSE(madeAnother);
  EXPECT_EQ(service->inFlightToken(key), token);

  const auto destination = service->proxyURL(key);
  // An old file stands at the destination so that the accepted publish is seen to replace it, not
  // merely to create it.
  test::writeBytes(destination, "old proxy");
  test::writeBytes(dir / "cache" / "tmp-1.mov", "new proxy");
  // A refused publish also removes the temporary file it was given, so a superseded build leaves
  // nothing behind. The accepted attempt therefore needs a file of its own, tmp-2.mov.
  EXPECT_FALSE(service->publish(dir / "cache" / "tmp-1.mov", destination, key, "another token"));
  EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "tmp-1.mov"));
  test::writeBytes(dir / "cache" / "tmp-2.mov", "new proxy");
  EXPECT_TRUE(service->publish(dir / "cache" / "tmp-2.mov", destination, key, token));
  std::ifstream in(destination);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new proxy");

  service->clearInFlight(key, "another token");
  EXPECT_EQ(service->inFlightToken(key), token) << "a stale clear leaves the newer entry";
  service->clearInFlight(key, token);
  EXPECT_FALSE(service->inFlightToken(key));
}

// Holds one clock reading for both the file ages and the pass, so a file aged 60 minutes is
// exactly that old when judged, however long the test takes. Members are initialised in the order
// declared: dir must stay above service, whose cache lies inside it.
class ProxyPrune : public ::testing::Test {
 protected:
  static constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
  test::TempDir dir{"proxy-prune"};
  std::shared_ptr<ProxyService> service = ProxyService::make(dir / "cache");
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

  // Plants a file in the cache folder and returns its path. One byte is written and then stretched
  // to the wanted length, so gigabytes count in full without being written. The date comes last,
  // because writing and resizing both change it.
  std::filesystem::path file(const std::string& name, std::int64_t size, std::chrono::system_clock::duration age) {
    const auto path = dir / "cache" / name;
    test::writeBytes(path, "x");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));  // sparse
    test::setAge(path, now, age);
    return path;
  }
  void prune() {
    // Earlier passes are waited for so that none runs alongside the one being checked, which uses
    // the fixture's clock.
    service->waitForPendingPrunes();
    service->pruneCache(ProxyService::defaultMaxTotalBytes, ProxyService::defaultMaxAge,
                        ProxyService::defaultTmpSafetyAge, now);
  }
};

// The three files make 24 GiB, which is over the default limit; without the oldest, 16 GiB remain
// and fit. The pass must stop there instead of clearing more.
TEST_F(ProxyPrune, TheLeastRecentlyUsedGoUntilTheFolderFits) {
  const auto oldest = file(std::string(64, '1') + ".mov", 8 * kGiB, 3h);
  const auto middle = file(std::string(64, '2') + ".mov", 8 * kGiB, 2h);
  const auto newest = file(std::string(64, '3') + ".mov", 8 * kGiB, 1h);
  prune();
  EXPECT_FALSE(std::filesystem::exists(oldest));
  EXPECT_TRUE(std::filesystem::exists(middle));
  EXPECT_TRUE(std::filesystem::exists(newest));
}

TEST_F(ProxyPrune, AgesDecideForTemporaryFilesAndUnusedProxies) {
  struct Case {
    std::string name;
    std::chrono::system_clock::duration age;
    bool kept;
  };
  // The pairs straddle a limit: temporary files go at exactly 60 minutes and proxies at exactly 30
  // days, while a minute or a second less keeps them. At 10 bytes each, size plays no part.
  const std::vector<Case> cases = {
      {"tmp-59.mov", 59min, true},
      {"tmp-60.mov", 60min, false},
      // The writer's staging of a temporary proxy, left by an editor that quit during the build.
      {".tmp-59.mov.1a2b3c.partial", 59min, true},
      {".tmp-60.mov.1a2b3c.partial", 60min, false},
      {std::string(64, 'a') + ".mov", 30 * 24h, false},
      {std::string(64, 'b') + ".mov", 30 * 24h - 1s, true},
      {std::string(64, 'c') + ".mov", -24h, true},  // a date in the future is never old
  };
  for (const auto& c : cases) file(c.name, 10, c.age);
  // Hidden files and folders are never touched, however old.
  file(".hidden", 10, 400 * 24h);
  std::filesystem::create_directory(dir / "cache" / "folder");
  // Well past 30 days, the folder can only be spared for being a folder, not for being young.
  test::setAge(dir / "cache" / "folder", now, 400 * 24h);
  prune();
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir / "cache" / c.name), c.kept) << c.name;
  EXPECT_TRUE(std::filesystem::exists(dir / "cache" / ".hidden"));
  EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "folder"));
}

// The 30 GiB temporary file would break the limit by itself, yet it stays and adds nothing to the
// total. The running build's proxy is kept despite its 400 days but does count: 16 + 4 + 4 = 24
// GiB costs the older file, and 20 GiB fits. If it were not counted, the total would be 8 and both
// small files would stay.
TEST_F(ProxyPrune, TemporaryFilesDoNotCountAndARunningBuildsProxyIsKeptAndCounted) {
  const std::string running(64, 'r');
  (void)test::registerIdleBuild(*service, running);
  const auto kept = file(running + ".mov", 16 * kGiB, 400 * 24h);
  const auto tmp = file("tmp-big.mov", 30 * kGiB, 1min);
  const auto older = file(std::string(64, '1') + ".mov", 4 * kGiB, 2h);
  const auto newer = file(std::string(64, '2') + ".mov", 4 * kGiB, 1h);
  prune();
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::exists(tmp));
  EXPECT_FALSE(std::filesystem::exists(older));
  EXPECT_TRUE(std::filesystem::exists(newer));
}

// Reaching the end is the check: a pass over a folder that no longer exists must return instead of
// throwing.
TEST_F(ProxyPrune, AMissingFolderEndsThePass) {
  std::filesystem::remove_all(dir / "cache");
  prune();
  SUCCEED();
}

}  // namespace
}  // namespace tamrin
