#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Editor/EditorFixture.h"
#include "MCP/TamrinMCPAdapter.h"
#include "Support/TempDir.h"

namespace tamrin::test {

// An adapter over a real editor state on the manual main actor, with a project folder on disk.
class AdapterFixture : public EditorFixture {
 protected:
  AdapterFixture() : adapter(*state) {}

  // The one text item of a tool answer, parsed.
  static nlohmann::json answer(const TamrinMCPAdapter::Content& content) {
    EXPECT_EQ(content.size(), 1u);
    return nlohmann::json::parse(content.at(0).at("text").get<std::string>());
  }
  static std::string text(const TamrinMCPAdapter::Content& content) {
    return content.at(0).at("text").get<std::string>();
  }
  nlohmann::json call(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object()) {
    return answer(adapter.callTool(tool, arguments, nullptr));
  }
  // Saves the open project with the real save as `name` in the project folder.
  std::filesystem::path saveAs(const std::string& name) {
    const auto url = std::filesystem::canonical(folder.path()) / name;
    state->saveProject(url);
    actor.runUntilIdle();
    EXPECT_EQ(state->projectURL, url);
    return url;
  }

  TamrinMCPAdapter adapter;
  TempDir folder{"mcp-project"};
};

// The error a call throws, or a failure when it throws none or another kind.
template <class Error, class Call>
Error thrown(Call&& call) {
  try {
    call();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "expected an error";
  throw std::runtime_error("no error thrown");
}

}  // namespace tamrin::test
