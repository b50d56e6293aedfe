// An editor process for end-to-end agent tests: the real editor state, its controllers and the
// tool-server service over $XDG_DATA_HOME, with the Settings window offscreen. Driven over
// standard input, one command a line, its paths separated by tabs; each answer is one line on
// standard output:
//   project <folder> <media>   a project of that media, saved by the real save as <folder>/P.tamrin
//   click main|write|destructive   clicks that switch of the Settings pane; answers once it shows
//   answer allow|deny|hold     how the next destructive alert is ended (hold: left up, "alert-up")
//   disable                    turns agent control off directly; answers once it is off
//   state                      revision, undo depth, selection, name, document and its bytes
//   pane                       the pane's status line and what its two copy buttons put on the clipboard
//   press allow|deny           ends the alert left up by "hold"
//   playback                   the playable duration and the playhead, in seconds
//   clips                      every clip: id, lane kind, source path and look, in timeline order
//   quit
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QMessageBox>
#include <QMetaObject>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "App/QtMainActor.h"
#include "Editor/ExportController.h"
#include "Editor/ViziState.h"
#include "MCP/TamrinMCPService.h"
#include "Playback/PlaybackController.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "UI/Settings/MCPConfirmationAlert.h"
#include "UI/Settings/MCPSettingsView.h"
#include "UI/Settings/SettingsWindow.h"
#include "WriteCommands.h"

namespace {

using namespace tamrin;
namespace fs = std::filesystem;

// std::endl flushes, so a client reading through a pipe gets the answer at once and not when a
// buffer fills.
void say(const std::string& line) { std::cout << line << std::endl; }

// Read in binary so the bytes come back unchanged; a file that can't be opened gives an empty
// string.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The flag is shared because the caller may stop waiting at its timeout while this coroutine is
// still suspended; the service is held by reference and has to outlive it.
platform::Task<void> markSettled(TamrinMCPService& service, std::shared_ptr<bool> settled) {
  auto waiting = service.waitForTransition();
  co_await std::move(waiting);
  *settled = true;
}

class Driver {
 public:
  Driver(ViziState& state, std::shared_ptr<TamrinMCPService> service, SettingsWindow& settings)
      : state_(state), service_(std::move(service)), settings_(settings) {
    // The runner captures this, so no alert may be raised once the driver is gone; main shuts the
    // service down while the driver still exists.
    service_->setAlertRunner([this](const TamrinMCPService::ConfirmationAlert& alert) {
      // Copied when the alert is raised: an "answer" command that arrives later doesn't change how
      // this alert ends.
      const std::string answer = nextAnswer_;
      // Queued before the alert is run, because the runner returns only with the alert's result:
      // the click has to come from the event loop while the alert is up.
      QTimer::singleShot(0, [answer] {
        if (!QTest::qWaitFor([] { return MCPConfirmationAlert::presented() != nullptr; })) return;
        QMessageBox* box = MCPConfirmationAlert::presented();
        if (!box) return;
        if (answer == "hold") {
          say("alert-up " + box->text().toStdString());
          return;
        }
        // Any word other than "allow" and "hold" ends in Deny.
        const QString label = answer == "allow" ? QStringLiteral("Allow") : QStringLiteral("Deny");
        // Buttons are found by their exact English text, which is why main fixes the language
        // before Qt starts.
        for (auto* button : box->buttons())
          if (button->text() == label) QTest::mouseClick(button, Qt::LeftButton);
      });
      return MCPConfirmationAlert::run(alert);
    });
    service_->setAlertDismisser(MCPConfirmationAlert::dismiss);
  }

  // Runs on the main thread. Commands that wait keep the event loop turning, so a line sent before
  // the previous answer may run inside that wait. The same nesting lets "press" arrive while a
  // held alert is still up.
  void run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    // The write commands get the first look. They read arguments only after matching a name, so on
    // false the stream still stands right after the command word.
    if (test::runWriteCommand(state_, command, in)) return;
    if (command == "project") {
      auto fields = test::tabSeparated(in);
      // Missing fields become empty strings and extra ones are dropped, so both indexes below are
      // valid: a line with only a folder gives an empty media path.
      fields.resize(2);
      const std::string folder = fields[0], media = fields[1];
      VideoProject project;
      project.name = "P";
      VideoTrack track;
      track.id = platform::UUID::random();
      track.clips = {VideoClip(platform::UUID::random(), MediaReference::make(media), platform::kCMTimeZero,
                               platform::CMTimeMake(2, 1), platform::kCMTimeZero)};
      project.tracks = {track};
      state_.setProject(project);
      state_.saveProject(fs::path(folder) / "P.tamrin");
      // With no project URL set, the answer is "saved " with nothing after it.
      say("saved " + state_.projectURL.value_or("").string());
    } else if (command == "click") {
      std::string which;
      in >> which;
      auto* view = settings_.mcpSettings();
      QCheckBox* box = which == "main" ? view->mainSwitch()
                       : which == "write" ? view->writeSwitch()
                                          : view->destructiveSwitch();
      // Taken before the click, since the box may take its new state only later; the wait below
      // gives it up to 20 seconds, then answers "unchanged".
      const bool wanted = !box->isChecked();
      QTest::mouseClick(box, Qt::LeftButton);
      const bool shown = QTest::qWaitFor([&] { return box->isChecked() == wanted; }, 20000);
      say(std::string(shown ? "switched " : "unchanged ") + which + " " + service_->endpointPaths().handshakePath);
    } else if (command == "answer") {
      in >> nextAnswer_;
      say("ok");
    } else if (command == "disable") {
      service_->setEnabled(false);
      auto settled = std::make_shared<bool>(false);
      platform::detach(markSettled(*service_, settled));
      // The session and the handshake file are looked at only after the transition has settled;
      // all three must hold for "disabled".
      const bool off = QTest::qWaitFor([&] { return *settled; }, 20000) && !service_->hasSession() &&
                       !fs::exists(service_->endpointPaths().handshakePath);
      say(off ? "disabled" : "still-on");
    } else if (command == "state") {
      nlohmann::json out;
      out["revision"] = state_.currentProjectRevision();
      out["undoDepth"] = state_.undoDepth();
      out["selected"] = state_.selectedClipIDs().size();
      out["name"] = state_.project().name;
      out["tracks"] = state_.project().tracks.size();
      out["document"] = state_.projectURL ? state_.projectURL->string() : "";
      // Read back from disk, so it shows what was saved, not the project in memory. Line breaks in
      // it are escaped by dump, which keeps the answer on one line.
      out["documentBytes"] = state_.projectURL ? fileText(*state_.projectURL) : "";
      say(out.dump());
    } else if (command == "pane") {
      auto* view = settings_.mcpSettings();
      view->refresh();
      nlohmann::json out;
      out["status"] = view->statusLabel()->text().toStdString();
      out["noBridge"] = view->noBridgeLine()->isVisible();
      for (const auto& [key, field] : {std::pair{"command", &view->commandField()}, std::pair{"snippet", &view->snippetField()}}) {
        // A hidden box leaves its key out of the answer.
        if (!field->box->isVisible()) continue;
        QTest::mouseClick(field->copy, Qt::LeftButton);
        // Read before the next pass, whose click overwrites the clipboard.
        out[key] = QGuiApplication::clipboard()->text().toStdString();
      }
      say(out.dump());
    } else if (command == "press") {
      std::string which;
      in >> which;
      const QString label = which == "allow" ? QStringLiteral("Allow") : QStringLiteral("Deny");
      // Doesn't wait for an alert: if none is up now, or no button has that text, the answer is
      // "no-alert".
      QMessageBox* box = MCPConfirmationAlert::presented();
      bool pressed = false;
      if (box)
        for (auto* button : box->buttons())
          if (button->text() == label) {
            QTest::mouseClick(button, Qt::LeftButton);
            pressed = true;
          }
      say(pressed ? "pressed" : "no-alert");
    } else if (command == "playback") {
      auto& playback = state_.playback();
      say("playback " + nlohmann::json({{"duration", platform::CMTimeGetSeconds(playback.duration.value())},
                                        {"playhead", platform::CMTimeGetSeconds(playback.currentTime.value())}})
                            .dump());
    } else if (command == "clips") {
      // Grouped by track in the project's order, not merged by time; a project without clips
      // answers "clips []".
      nlohmann::json out = nlohmann::json::array();
      for (const auto& track : state_.project().tracks)
        for (const auto& clip : track.clips)
          out.push_back({{"id", clip.id.uuidString()},
                         {"kind", track.kind == VideoTrack::Kind::audio ? "audio" : "video"},
                         {"source", clip.source.lastKnownPath},
                         {"look", clip.color().look ? clip.color().look->path : ""}});
      say("clips " + out.dump());
    } else if (command == "quit") {
      // Sends no answer; the client sees the process end.
      QCoreApplication::quit();
    } else {
      say("unknown " + command);
    }
  }

 private:
  ViziState& state_;
  std::shared_ptr<TamrinMCPService> service_;
  SettingsWindow& settings_;
  // Stays in force for every later alert until another "answer" replaces it; "answer" without a
  // word leaves it as it was.
  std::string nextAnswer_ = "deny";
};

}  // namespace

int main(int argc, char** argv) {
  // The environment has to be set before QApplication is constructed, which picks the platform
  // plugin from it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // In English whatever the machine's language: the clients read the editor's texts.
  qputenv("LANG", "C.UTF-8");
  // These take precedence over LANG, so a value inherited from the machine would undo the line
  // above.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC"}) qunsetenv(name);
  QApplication app(argc, argv);
  int status = 0;
  {
    // Declared outside the inner block so that it outlives the state and service and is still
    // there while the worker pools drain.
    QtMainActor mainActor;
    platform::MainActor::setShared(&mainActor);
    {
      auto playback = std::make_shared<PlaybackController>();
      const char* dataHome = std::getenv("XDG_DATA_HOME");
      ViziState state(std::make_shared<ExportController>(), playback,
                      fs::path(dataHome ? dataHome : "/tmp") / "recents.json");
      auto service = TamrinMCPService::make(state);
      SettingsWindow settings(service);
      settings.show();
      // Declared last, so destroyed first, before the settings, service and state it refers to.
      Driver driver(state, service, settings);
      // getline blocks, so reading has its own thread. It touches no editor state, only posts each
      // line to the main thread, where lines are started in the order read.
      std::thread reader([&driver] {
        std::string line;
        while (std::getline(std::cin, line)) {
          // The line is captured by copy because the loop overwrites it while the call is still
          // queued.
          QMetaObject::invokeMethod(qApp, [&driver, line] { driver.run(line); }, Qt::QueuedConnection);
          if (line == "quit") return;
        }
        // End of input quits too, so the process doesn't linger when its client goes away. Queued,
        // it also works if input ends before exec has started.
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
      });
      say("ready");
      status = app.exec();
      // The service is handed a way to wait that keeps processing events until it reports being
      // finished, so work that needs the main thread can complete.
      service->shutDown([](const std::function<bool()>& finished) {
        while (!finished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      });
      // The reader ends only at "quit" or end of input, and it refers to the driver, so it has to
      // be joined before this block closes.
      reader.join();
    }
    while (platform::WorkerPool::outstandingInEveryPool() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Cleared only after the pools are empty and before the actor is destroyed, so the shared
    // pointer never dangles.
    platform::MainActor::setShared(nullptr);
  }
  return status;
}
