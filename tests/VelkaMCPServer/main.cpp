// A tool server host for end-to-end tests: serves the notes adapter on the endpoint of
// $XDG_DATA_HOME/Tamrin with consent on (reads only) until its standard input closes.

#include "VelkaMCP/MCPServerHost.h"
#include "VelkaMCP/Transport/MCPLocalServerSession.h"
#include "VelkaMCPServer/TestNotesAdapter.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

int main() {
  try {
    auto paths = velka::MCPLocalEndpointPaths::forCurrentUser();
    auto audit = std::make_shared<velka::AuditLog>(paths.auditLogPath, velka::AuditRetentionPolicy(500, 1 << 20, 1));
    auto consent = velka::ConsentState::make();
    consent->enable();
    velka::MCPServerHost::Dependencies deps;
    // Takes a new snapshot on each call, so a later change of consent is seen. The captured
    // pointer keeps the consent state alive as long as the callback.
    deps.authorization = [consent] { return velka::MCPServerHost::Dependencies::AuthorizationSnapshot{consent->snapshot()}; };
    // Answers no to every confirmation, so a destructive call that asks here is not approved.
    deps.confirmDestructive = [](const std::string&, const std::string&) { return false; };
    auto host = velka::MCPServerHost::make(velka::MCPServerIdentity("app.tamrin.test", "Velka Video", "0.0.0-test"),
                                           std::make_shared<tamrin::test::TestNotesAdapter>(), audit, deps,
                                           consent->connectionObserver());
    auto session = velka::MCPLocalServerSession::start(host, paths);
    // Printed only once the session has started, so a parent that reads it can connect. The flush
    // matters because output to a pipe is buffered.
    std::cout << "ready" << std::endl;
    char byte;
    // Blocks between bytes and ignores their content; end of input or a read error ends the loop
    // and leads to the stop below.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    session->stop();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "test server: %s\n", error.what());
    return 1;
  }
}
