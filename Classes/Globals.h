// Process-wide game state shared by the scenes. All of it lives on the main thread except
// zipFlag, which the host's unpack callback may store from another thread.
#pragma once

#include <atomic>
#include <cstdint>

/// Highest bee level reached (key "lastBee"); 0 until start-up reads it.
extern int lastBee;
/// Coin multiplier: 2 while the booster runs, else 1.
extern uint64_t speedBoost;
/// Set by the ad service's reward callback, cleared by the video buttons and on granting.
extern bool Isrewarded;
extern bool isSoundOn;
extern bool isMusicOn;
/// The music volume the settings' music switch stands for: 1 when on, 0 when off.
float musicSwitchVolume();
/// True on every device once start-up ran: the play layer and title scale x by 0.8.
extern bool isIphone;
/// 122 on the axis of the window's longer side (x when wider than tall), else 0.
extern float I5Width;
extern float I5Height;
/// Vertical scale the host asks for (getScaleRatio).
extern float scaleRatio;
/// 1 once the host reports that the resources are unpacked.
extern std::atomic<int32_t> zipFlag;

/// Puts every global back to its load value (tests and restarts in one process).
void resetGlobals();
