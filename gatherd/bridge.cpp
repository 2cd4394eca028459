/*
 * Loads the bridge library from an image in memory and hands out its entry points as one set, all
 * bound or none.
 */
#include "gatherd/bridge.h"

namespace zym::gatherd {

bool MemoryBridgeLoader::Load(BridgeApi& api) {
  api = BridgeApi{};
  if (!library_.Load(image_, "rfmbridge")) return false;
  // Bound aside first: if a symbol is missing, api keeps its nulls instead of pointers into an
  // unloaded library.
  BridgeApi bound;
  bound.Open5565 = reinterpret_cast<int (*)()>(library_.Symbol("Open5565"));
  bound.Close5565 = reinterpret_cast<int (*)()>(library_.Symbol("Close5565"));
  bound.Read5565 = reinterpret_cast<int (*)(int, void*, int)>(library_.Symbol("Read5565"));
  bound.Write5565 = reinterpret_cast<int (*)(int, void*, int)>(library_.Symbol("Write5565"));
  if (!bound.Open5565 || !bound.Close5565 || !bound.Read5565 || !bound.Write5565) {
    library_.Unload();
    return false;
  }
  api = bound;
  return true;
}

}  // namespace zym::gatherd
