#pragma once

#include <cstddef>

// The variables of the simulated control's sample symbol file (tools/simctl/data/values.sym), for
// tests that run against it: one of every type and access kind, 340 repeated ones, then a configure boolean.
namespace simvalues {

inline constexpr std::size_t kCount = 358;
inline constexpr const char* kControlID = "PUMP";

inline constexpr const char* kRunning = "Pump.Drive.Running";   // bool, tunable
inline constexpr const char* kFault = "Pump.Drive.Fault";       // bool, monitor
inline constexpr const char* kMode = "Pump.Drive.Mode";         // char, tunable 65..90
inline constexpr const char* kStep = "Pump.Drive.Step";         // short, tunable -10..10
inline constexpr const char* kCount16 = "Pump.Drive.Count";     // ushort, monitor
inline constexpr const char* kSetpoint = "Pump.Speed.Setpoint"; // int, tunable 0..5000, 1500
inline constexpr const char* kActual = "Pump.Speed.Actual";     // int, monitor, 1498
inline constexpr const char* kHours = "Pump.Speed.Hours";       // uint, monitor
inline constexpr const char* kTable = "Pump.Speed.Table";       // handle, monitor
inline constexpr const char* kBase = "Pump.Speed.Base";         // address, monitor
inline constexpr const char* kGain = "Pump.Flow.Gain";          // float, tunable -1.5..1.5
inline constexpr const char* kTotal = "Pump.Flow.Total";        // double, monitor
inline constexpr const char* kTrim = "Pump.Flow.Trim";          // fixed, configure -2..2
inline constexpr const char* kFine = "Pump.Flow.Fine";          // longfixed, tunable -1..1
inline constexpr const char* kStarted = "Pump.Clock.Started";   // time, monitor
inline constexpr const char* kHold = "Pump.Clock.Hold";         // timer, tunable 0..14400
inline constexpr const char* kLabel = "Pump.Label.Text";        // string, configure "A".."zzzz"
// Tank0.Level.Value .. Tank299.Level.Value: float, monitor, 1.5
// Tank0.Level.Limit .. Tank39.Level.Limit: int, tunable 0..100, 50
inline constexpr const char* kLockout = "Pump.Drive.Lockout"; // bool, configure, 0 (the last one)

} // namespace simvalues
