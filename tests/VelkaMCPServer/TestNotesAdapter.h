/*
 * Gives a server something to publish whose effects can be observed: tool calls change one string,
 * and reading the resource returns it. Both paths hold the same mutex, so they may run on
 * different threads. The tool and resource lists are built anew on each call and touch no shared
 * state.
 */
#pragma once

#include "VelkaMCP/MCPAppAdapter.h"

#include <mutex>
#include <string>

namespace tamrin::test {

// A small adapter with one tool of each tier and one resource, holding a note in memory.
class TestNotesAdapter : public velka::MCPAppAdapter {
 public:
  std::vector<velka::MCPToolDescriptor> tools() override {
    using platform::MCPValue;
    // Shared by echo and set_note, whose branches in callTool read text as a string, so it must
    // stay required and of that type.
    MCPValue textSchema = {{"type", "object"},
                           {"properties", {{"text", {{"type", "string"}}}}},
                           {"required", MCPValue::array({"text"})}};
    return {velka::MCPToolDescriptor("echo", "Answers its text.", textSchema, velka::ToolTier::read, "Echo text"),
            velka::MCPToolDescriptor("set_note", "Replaces the note.", textSchema, velka::ToolTier::write, "Set the note"),
            velka::MCPToolDescriptor("clear_note", "Clears the note.", {{"type", "object"}}, velka::ToolTier::destructive,
                                     "Clear the note")};
  }
  std::vector<velka::MCPResourceDescriptor> resources() override {
    return {velka::MCPResourceDescriptor("tamrin://test/note", "note", "The current note", "text/plain")};
  }
  std::vector<platform::MCPContent> callTool(const std::string& name, const platform::MCPValue& arguments) override {
    std::lock_guard lock(mutex_);
    if (name == "echo") return {platform::mcpTextContent(arguments["text"].get<std::string>())};
    if (name == "set_note") note_ = arguments["text"].get<std::string>();
    // Leaves an empty string, so the resource can still be read and then has empty text.
    if (name == "clear_note") note_.clear();
    return {platform::mcpTextContent("done")};
  }
  std::vector<platform::MCPResourceContents> readResource(const std::string& uri) override {
    std::lock_guard lock(mutex_);
    // Only the exact URI published by resources() is served; another one ends in the typed read
    // error.
    if (uri != "tamrin://test/note") throw velka::MCPResourceReadError();
    return {platform::mcpTextResourceContents(uri, "text/plain", note_)};
  }

 private:
  std::mutex mutex_;
  std::string note_ = "first note";
};

}  // namespace tamrin::test
