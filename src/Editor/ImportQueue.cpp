/*
 * Provides the one shared import remux service, created on first use.
 */
#include "Editor/ImportQueue.h"

namespace tamrin {

ImportRemuxService& ImportRemuxService::shared() {
  static ImportRemuxService service;
  return service;
}

}  // namespace tamrin
