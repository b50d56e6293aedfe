#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "VelkaFileAccess/DocumentSizeLimit.h"

namespace tamrin {

// What one stored project may hold, far above any real project: a list of tens of thousands of
// clips is an edit no one makes, while each of its elements, a few bytes of text, becomes a whole
// value once read. Keyframes, which analyses write by the frame, and the values of the text are
// bounded by what fits in the largest document in the form this writer gives it, so that every
// document up to that size opens, and only text denser than any written is refused.
struct DocumentCensus {
  static constexpr std::size_t maximumTracks = 1'000;
  static constexpr std::size_t maximumClips = 20'000;
  static constexpr std::size_t maximumEffects = 100'000;
  // A stabilization keeps a key per analysed frame, and in documents written before each cut
  // kept only its own keys, in every cut of its clip. Written, a key is its easing, its time's
  // value and time scale and its value, each on a line of its own: more than 64 bytes.
  static constexpr std::size_t maximumKeyframes = velka::kDocumentSizeLimit / 64;
  static constexpr std::size_t maximumTitles = 10'000;
  static constexpr std::size_t maximumStickers = 10'000;
  static constexpr std::size_t maximumCaptions = 100'000;
  static constexpr std::size_t maximumCaptionWords = 1'000'000;
  static constexpr std::size_t maximumMarkers = 100'000;
  // Every JSON value of the text, each becoming a node of the parsed tree. Written, every value
  // but the outermost stands on a line of its own, indented by two spaces or more: four bytes at
  // least, with its line break.
  static constexpr std::size_t maximumValues = velka::kDocumentSizeLimit / 4 + 1;
  // The memory the parsed tree of the text takes. Parsed, the writer's text of a real document
  // takes three to four times its bytes, so the largest document opens with room to spare;
  // empty lists, objects and strings or nested one-member objects, packed as no writer packs
  // them, take twenty to thirty times theirs. The text, the tree and the project built from it
  // then stay well under 2.5 GB.
  static constexpr std::size_t maximumTreeBytes = velka::kDocumentSizeLimit * 5;
  // Numbers, strings, booleans and lists held by a list rather than by an object's member. Every
  // list the writer makes holds objects (tracks, clips, keys, words, …) but for the names of the
  // features a document requires, a handful of strings; millions of numbers packed in a list
  // are nothing it writes, yet under the other bounds they took seconds and gigabytes to parse.
  static constexpr std::size_t maximumPlainListed = 10'000;
  // The members of one object. The writer's objects have keys of their own, a few dozen at
  // most (a clip's, the widest); one of millions of members took seconds to sort in.
  static constexpr std::size_t maximumMembers = 1'000;
  // The bytes of the text laid out as the writer lays out a document: each value on a line of
  // its own, indented two spaces a level, a member as its quoted key, " : " and its value. A
  // document the writer stored is its own layout, in no more bytes than a document may hold; the
  // same values packed tighter are nothing a writer made, and built they took seconds and
  // gigabytes: 13.3 million members packed in 239 MB would be laid out in 359 MB.
  static constexpr std::size_t maximumWrittenBytes = velka::kDocumentSizeLimit;
  // Members whose key does not follow the one before it in their object. The writer sorts every
  // object's keys; another writer's collation or a hand edit puts a few of an object out of
  // place, and that many pass in each. Members in random order took seconds longer to sort in
  // and to let go of again.
  static constexpr std::size_t membersOutOfOrderInAnObject = 8;
  static constexpr std::size_t maximumMembersOutOfOrder = 10'000;

  // Counts the elements of every list by the key that holds it, the plain values of lists, the
  // members of each object and those out of order, the memory of the tree and the bytes of the
  // text laid out, over the whole text and before anything is built; throws DocumentCodingError
  // (dataCorrupted, at that key) at the first kind found beyond its bound. Text that is not JSON,
  // or nests too deep, passes: the reader then refuses it in its own words.
  static void check(std::string_view text);
  // The same with other bounds on the values, the tree and the plain values of lists, as a
  // smaller byte bound would give.
  static void check(std::string_view text, std::size_t maximumValues,
                    std::size_t maximumTreeBytes = DocumentCensus::maximumTreeBytes,
                    std::size_t maximumPlainListed = DocumentCensus::maximumPlainListed);
  // The memory the parsed tree of a JSON text takes, as the census counts it.
  static std::size_t treeBytes(std::string_view text);
  // The bytes of the text laid out as the writer lays it out.
  static std::size_t writtenBytes(std::string_view text);
  // The same count over the tree of a document about to be written, but for its layout, which the
  // writer measures as it writes.
  static void check(const nlohmann::json& document);
};

}  // namespace tamrin
