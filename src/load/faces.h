// The face set loader: six face files, one a slot, each read, filtered, oriented and converted.
#pragma once

// Queries the display depth and loads slots 0 to 5. 0 on success; slot + 1 for the first face that
// failed; any other value for a failure that concerns no single file (an unsupported display depth).
int load_faces(char* face_names[6]);
