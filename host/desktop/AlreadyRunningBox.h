// The box that tells the player another copy holds the data folder.
#pragma once

namespace melvane {

/// Shows "already running" and waits until the player closes it or a stop signal comes.
void showAlreadyRunningBox();

}  // namespace melvane
