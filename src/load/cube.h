// The packed cube loader: one picture holding all six faces in a cube_layout, cut face by face.
#pragma once

// Queries the display depth, reads the packed cube map at path (layout, a cube_layout) and cuts from
// it the face of each slot's file, one face at a time, each finished as a face file is. Results as
// load_equirect's.
int load_cube(const char* path, int layout);
