#pragma once

namespace korvane {

// What the adapter's answer to the store frame says, as both front ends show it.
inline constexpr const char* StoreAcknowledged = "Written to E2PROM";
inline constexpr const char* StoreNotAcknowledged = "Write not confirmed";
// The person answered the question before the store with anything but yes: nothing was sent.
inline constexpr const char* StoreCancelled = "Not written to E2PROM";

// Sends the one store frame that has the device write its data to EEPROM, and returns whether the adapter
// acknowledged it. The callers ask the person first; this asks nothing.
bool StoreDeviceData();

}  // namespace korvane
