// The one instance of viewer_state.
#include "state/viewer_state.h"

viewer_state_record viewer_state;
