// The one instance of viewer_state.
#include "app/viewer_state.h"

viewer_state_record viewer_state;
