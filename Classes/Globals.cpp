/*
 * Gives the shared globals their starting values twice, as initialisers and again in
 * resetGlobals(), so a new global or a changed default has to be entered in both places.
 */
#include "Globals.h"

int lastBee = 0;
uint64_t speedBoost = 1;
bool Isrewarded = false;
bool isSoundOn = true;
bool isMusicOn = true;
bool isIphone = false;
float I5Width = 0.0f;
float I5Height = 0.0f;
float scaleRatio = 1.0f;
std::atomic<int32_t> zipFlag{0};

void resetGlobals() {
    lastBee = 0;
    speedBoost = 1;
    Isrewarded = false;
    isSoundOn = true;
    isMusicOn = true;
    isIphone = false;
    I5Width = 0.0f;
    I5Height = 0.0f;
    scaleRatio = 1.0f;
    zipFlag.store(0);
}

float musicSwitchVolume() {
    return isMusicOn ? 1.0f : 0.0f;
}
