#pragma once

#include <cstdint>

namespace velka {

// The most a project document may hold, wherever one is read or written: the editor's save and
// open, its history snapshots, the media store's scan and an agent's open all take this one
// bound, so a document one of them wrote the others open. A long stabilized clip cut into a
// generated reel stores its samples in every cut: 120 cuts of a three-minute clip come to about
// 227 MB.
inline constexpr std::uint64_t kDocumentSizeLimit = 256ull << 20;

}  // namespace velka
