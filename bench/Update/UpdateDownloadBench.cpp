// A verified 200 MB update download from a loopback https server, against `curl -o` plus
// `sha256sum` on the same server in the same run, with the process's memory growth.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/Update/UpdateDownload.h"
#include "../Support/VersusCommand.h"

namespace {

using tamrin::bench::BenchFolder;
using tamrin::bench::run;

// 200 MiB, or 209,715,200 bytes; the served file, the length the update item declares and the
// throughput figure all take it from here.
constexpr std::uint64_t kBytes = 200ull << 20;

// The second field of statm is the resident set in pages, so with 4096-byte pages each one counts
// as 4 KiB.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

void BM_VerifiedUpdateDownload(benchmark::State& state) {
  BenchFolder folder;
  const auto served = folder / "served";
  std::filesystem::create_directories(served);
  run("head -c " + std::to_string(kBytes) + " /dev/urandom > '" + (served / "tamrin.deb").string() + "'");
  const auto cert = folder / "cert.pem";
  const auto key = folder / "key.pem";
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=account.velka.test "
      "-addext subjectAltName=DNS:account.velka.test -keyout '" + key.string() + "' -out '" + cert.string() +
      "' 2>/dev/null");
  // Ports run from 20000 to 39999 by process id, so two runs at once seldom collide: pid 45123
  // gives 25123.
  const int port = 20000 + static_cast<int>(::getpid() % 20000);
  // With -WWW the server resolves request paths against its working directory, hence the cd. It
  // stays in the background after the shell returns, and its pid is kept for the kill at the end.
  run("cd '" + served.string() + "' && (openssl s_server -quiet -WWW -accept " + std::to_string(port) + " -cert '" +
      cert.string() + "' -key '" + key.string() + "' >/dev/null 2>&1 & echo $! > '" + (folder / "pid").string() + "')");
  // The server starts asynchronously, so connections are tried every 20 ms, for about 4 s of
  // waiting at most.
  for (int attempt = 0; attempt < 200 && !accepts(port); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  std::ifstream in(served / "tamrin.deb", std::ios::binary);
  platform::SHA256 digest;
  std::vector<char> buffer(1 << 20);
  // A short last read fails the stream but still leaves bytes in gcount, which must be hashed too.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  platform::AppcastItem item;
  item.version = "2";
  item.enclosureURL = "https://account.velka.test/tamrin.deb";
  item.length = kBytes;
  item.sha256 = platform::hexEncode(digest.finalize());

  platform::URLSession::Configuration configuration;
  configuration.trustedCertificates = cert;
  // Host and port 443 are redirected to the loopback port, so the URL keeps the name the
  // certificate was issued for.
  configuration.connectTo = {"account.velka.test:443:127.0.0.1:" + std::to_string(port)};
  const platform::URLSession session(configuration);
  const auto downloads = folder / "downloads";
  // The command downloads, hashes and deletes, matching our side; the && chain makes any failed
  // step throw in run.
  const std::string command = "curl -s --cacert '" + cert.string() + "' --connect-to account.velka.test:443:127.0.0.1:" +
                              std::to_string(port) + " -o '" + (folder / "curl.deb").string() +
                              "' https://account.velka.test/tamrin.deb && sha256sum '" + (folder / "curl.deb").string() +
                              "' >/dev/null && rm '" + (folder / "curl.deb").string() + "'";

  // Taken after the setup hashing, so that the 1 MiB buffer is already in the baseline.
  const long idle = residentKiB();
  tamrin::bench::versusCommand(
      state,
      [&] {
        const auto file = platform::UpdateDownload::download(item, session, [](platform::URLRequest&) {}, downloads);
        std::filesystem::remove(file);
      },
      command);
  // ru_maxrss is the process's peak in KiB, and RUSAGE_SELF leaves out curl and the other child
  // processes.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["rss_growth_MiB"] = static_cast<double>(usage.ru_maxrss - idle) / 1024.0;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
  run("kill $(cat '" + (folder / "pid").string() + "')");
}
BENCHMARK(BM_VerifiedUpdateDownload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
