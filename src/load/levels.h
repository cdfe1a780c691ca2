// The level pyramids of the six loaded faces, built when smooth mode is first wanted.
#pragma once

// Builds the pyramid of every face slot that has none yet and sets viewer_state.smooth_renderer for
// the device depth. True when smooth rendering is ready; false when a pyramid could not be allocated
// or the depth has no smooth renderer (smooth_renderer stays null, so frames stay nearest-texel, and a
// later call tries again). Called at start-up with -s and on each toggle of the smooth key.
bool prepare_smooth();
