// What a view shows has changed. The code that changes a table a window shows
// (the statistics-grid table, the display signals and areas, the cursors, the
// loaded configuration and server folder, the meter objects) announces that
// change once, where it changes it. Each view subscribes once, in the
// composition of the program, and repaints from the data when it is told.
//
// Announcements may come from any thread and with the workspace lock held;
// subscribers are always called on the main thread, from its event queue and
// never under the workspace lock, with every topic announced since the last
// delivery folded into one call. A burst of announcements costs one delivery.
// Without a main-thread dispatcher (tests of the libraries, gatherd) the
// delivery runs on the announcing thread, at once or, under the workspace
// lock, when that thread releases it.
#pragma once

#include <cstdint>
#include <functional>

#include "common/workspace_lock.h"

namespace zym {

enum ViewTopic : uint32_t {
  kStatisticsGridChanged = 1u << 0,  // the statistics rows and their values
  kAreasChanged = 1u << 1,           // display signals, curves and areas
  kCursorsChanged = 1u << 2,         // cursor positions and the current area
  kConfigurationChanged = 1u << 3,   // the loaded configuration or server folder
  kMeterObjectsChanged = 1u << 4,    // the objects of the meters screen
  kLiveSourceChanged = 1u << 5,      // whether gatherd's shared memory is there to read
  kAllViewTopics = 0x3Fu,
};

void AnnounceChange(uint32_t topics);

using ChangeSubscriber = std::function<void(uint32_t topics)>;
// Calls `subscriber` with the announced topics that are among `topics`.
// Returns a handle for UnsubscribeChanges.
int SubscribeChanges(uint32_t topics, ChangeSubscriber subscriber);
void UnsubscribeChanges(int handle);

// Delivers what was announced and not yet delivered, now. The queued
// delivery calls it; a test calls it after it drove the data directly.
void DeliverAnnouncedChanges() EXCLUDES(WorkspaceMutex);

// The number of deliveries so far: a view that remembers the serial it last
// drew at knows whether it is behind.
uint64_t ChangeSerial();

// Runs after every release of the workspace lock (the lock calls it).
void DeliverChangesHeldUnderLock();

}  // namespace zym
