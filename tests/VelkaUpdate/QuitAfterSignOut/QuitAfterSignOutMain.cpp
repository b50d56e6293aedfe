// The child of the quit test: a signed-in user signs out, which sends the revocation on a
// network thread, and the process ends at once, as when the user quits right after signing out.
//
//   velka_quit_after_sign_out <authority.pem> <base URL> <time-out scale> [<exit grace ms>]
//
// With an exit grace the process ends its transfers itself, as the application does before it
// returns from main; without one it relies on what every process gets at exit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Net/URLSession.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaSessionStorage.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s authority.pem base-url timeout-scale [exit-grace-ms]\n", argv[0]);
    return 2;
  }
  platform::URLSession::Configuration configuration;
  configuration.trustedCertificates = argv[1];
  configuration.timeoutScale = std::atof(argv[3]);
  const auto session = std::make_shared<platform::URLSession>(configuration);

  const std::string service = "com.velka.tamrin.account";
  const auto storage = std::make_shared<velka::InMemorySessionStorage>();
  const velka::StoredSession signedIn{"access-1", "refresh-1", velka::addingSeconds(velka::VelkaAuth::systemNow(), 3600),
                                      "ada@example.org"};
  storage->save(signedIn.encode(), service, velka::SessionSaveIntent::freshAuthentication);

  platform::ManualMainActor main;
  velka::VelkaAuth auth({argv[2], "sb_publishable_TestKey0123456789abcdefghijklmn"}, service, session, storage,
                        velka::VelkaAuth::systemNow, main);
  if (!auth.isSignedIn().value()) return 3;
  if (!auth.signOut()) return 4;  // nothing to revoke: the run would prove nothing

  if (argc == 5 && !platform::URLSession::finishTransfers(std::chrono::milliseconds(std::atol(argv[4])))) return 5;
  return 0;
}
