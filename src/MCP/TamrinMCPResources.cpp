/*
 * Lists the resources and answers reads of single ones as JSON text. read() picks the adapter
 * query by URI, encodes the record with text() and wraps it as one content item. The list and the
 * chain of comparisons are separate, so a URI added to descriptors() also needs a branch in
 * read(), or reading it throws.
 */
#include "MCP/TamrinMCPResources.h"

#include "MCP/TamrinMCPAdapter.h"

namespace tamrin::TamrinMCPResources {
namespace {

constexpr const char* kJSON = "application/json";

}  // namespace

std::vector<velka::MCPResourceDescriptor> descriptors() {
  return {
      {"tamrin://project", "Project header", "Render settings, frame rate, delivery target, total duration.", kJSON},
      {"tamrin://timeline", "Timeline",
       "Ordered tracks and clips with times, aggregate speed, and authored ramp shape.", kJSON},
      {"tamrin://selection", "Selection + playhead",
       "The selected clip, its optional authored speed-ramp shape, and the playhead position.", kJSON},
      {"tamrin://export", "Export status", "Whether an export is running, its progress and last output.", kJSON},
      {"tamrin://captions", "Caption status",
       "Whether caption generation is running, segment count, and last failure.", kJSON},
      {"tamrin://beat", "Beat grid", "Tempo (BPM), phase offset and beats-per-bar, or null.", kJSON},
  };
}

std::vector<platform::MCPResourceContents> read(const TamrinMCPAdapter& adapter, const std::string& uri) {
  // This initial value is what a reader gets when the beat URI is asked for and there is no beat;
  // the other branches overwrite it or throw.
  std::string record = "null";
  if (uri == "tamrin://project") {
    record = adapter.projectResponse().text();
  } else if (uri == "tamrin://timeline") {
    record = adapter.timelineResponse(0, std::nullopt).text();
  } else if (uri == "tamrin://selection") {
    record = adapter.selectionResponse().text();
  } else if (uri == "tamrin://export") {
    record = adapter.exportStatusResponse().text();
  } else if (uri == "tamrin://captions") {
    record = adapter.captionStatusResponse().text();
  } else if (uri == "tamrin://beat") {
    if (const auto beat = adapter.beatResponse()) record = beat->text();
  } else {
    throw AdapterError::unknownResource(uri);
  }
  return {platform::mcpTextResourceContents(uri, std::string(kJSON), std::move(record))};
}

}  // namespace tamrin::TamrinMCPResources
